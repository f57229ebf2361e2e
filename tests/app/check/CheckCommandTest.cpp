// `ombrix check` as a user runs it: the program itself on a folder of media
// the tests make (tapes, discs, a zip file), its JSON Lines, exit status,
// shards and merge, and the HTML report in a real browser. The verdicts
// need Acorn's ROMs (skipped without them); what needs no loading runs on
// the free ROMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/check/CheckMediaFixtures.h"
#include "app/check/CheckReport.h"
#include "display/PngReader.h"
#include "fixtures/RealRoms.h"

using checktest::Check;


namespace {

// Every record's line without its wall time, which differs from run to run.
std::vector<std::string> WithoutWallTimes(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        check::Record r;
        std::string error;
        // A line that does not parse stays in the list with a prefix, so two lists still match up
        // line by line and the broken text shows in the failed comparison. The false passed to
        // ToJson is what leaves wall_seconds out.
        out.push_back(check::FromJson(line, r, error) ? check::ToJson(r, false) : "unreadable: " + line);
    }
    return out;
}

// Keys are the path below `folder`, a space and the speed: with the folder /tmp/x, the path
// /tmp/x/basic.uef at fast speed becomes "basic.uef fast". A disc's speed is empty, so its key
// ends in the space, as in "boot.adf ". Two lines with the same key collapse into one entry, so
// tests check the map's size as well as its entries. Every path must lie inside `folder`, because
// the prefix is cut off by length alone.
std::map<std::string, check::Record> ByPathAndSpeed(const std::vector<std::string>& lines, const std::string& folder)
{
    std::map<std::string, check::Record> records;
    for (const std::string& line : lines) {
        check::Record r;
        std::string error;
        EXPECT_TRUE(check::FromJson(line, r, error)) << line << ": " << error;
        records[r.path.substr(folder.size() + 1) + " " + r.speed] = r;
    }
    return records;
}

// Asks the system's sha256sum tool, so the program's own hash is compared with an independent one.
// The result is empty when the tool gives fewer than 64 characters.
std::string Sha256Sum(const std::string& path)
{
    FILE* pipe = popen(("sha256sum " + ShellQuote(path)).c_str(), "r");
    // 64 hexadecimal digits and the terminating zero. The tool prints the file name after the
    // digest, and that part is not read.
    char digest[65] = {};
    if (pipe) {
        if (std::fread(digest, 1, 64, pipe) != 64)
            digest[0] = 0;
        pclose(pipe);
    }
    return digest;
}

// The collection, checked once with the HTML report for the whole suite.
class CheckCollectionTest : public ::testing::Test {
protected:
    // Builds the folder and runs the program once, because loading every medium is slow; the tests
    // then share `run` and the two folders and must leave them unchanged. Without the ROMs it
    // returns early and both pointers stay null, so no test body may run in that case.
    static void SetUpTestSuite()
    {
        if (RealRomFolder().empty())
            return;
        media = std::make_unique<TempDir>();
        // The report gets a folder of its own, outside the one being searched, so later runs over
        // the media see the same collection.
        html = std::make_unique<TempDir>();
        const std::string d = media->path;
        checktest::BasicTape(d + "/basic.uef");
        checktest::MachineCodeTape(d + "/code.uef");
        checktest::BadCrcTape(d + "/badcrc.uef");
        checktest::CutShortTape(d + "/short.uef");
        checktest::BootDisc(d + "/boot.adf");
        checktest::HaltingDisc(d + "/halt.adf");
        const auto one = testtape::UefImage(testtape::TapeChunks({checktest::BasicFile("ONE")}));
        const auto two = testtape::UefImage(testtape::TapeChunks({checktest::MachineCodeFile("TWO")}));
        // One tape sits in a folder inside the zip and one at its top. Their records carry the
        // zip's path, an exclamation mark and the name inside, as in "pair.zip!tapes/one.uef".
        checktest::WriteZip(d + "/pair.zip", {{"tapes/one.uef", one}, {"two.uef", two}});
        media->Write("notes.txt.bak", "not a medium: a folder search passes it by");
        run = Check(Arguments() + " --html " + ShellQuote(html->path));
    }
    static void TearDownTestSuite()
    {
        // The pointers are static and would otherwise keep the folders until the program exits.
        media.reset();
        html.reset();
    }
    // Runs before each test, so the ROM check comes ahead of any use of `media` or `html`, which
    // are null without ROMs.
    void SetUp() override { REQUIRE_REAL_ROMS(); }

    // The options common to every run over the whole collection. `more` goes in front of the
    // folder, and an empty `more` just leaves a spare space for the shell to drop.
    static std::string Arguments(const std::string& more = "")
    {
        return "--seconds 120 --rom-path " + ShellQuote(RealRomFolder()) + " " + more + " " + ShellQuote(media->path);
    }

    static std::unique_ptr<TempDir> media, html;
    static checktest::Run run;
};

std::unique_ptr<TempDir> CheckCollectionTest::media, CheckCollectionTest::html;
checktest::Run CheckCollectionTest::run;

}  // namespace

TEST_F(CheckCollectionTest, EachTapeAndDiscGetsItsVerdictAtEachSpeed)
{
    struct Case {
        const char* key;  // path in the folder, then speed
        check::Verdict verdict;
        const char* message;
    };
    using V = check::Verdict;
    const Case cases[] = {
        {"basic.uef fast", V::Loaded, ""},
        {"basic.uef normal", V::Loaded, ""},
        {"code.uef fast", V::Loaded, ""},
        {"code.uef normal", V::Loaded, ""},
        // Fast loading hands the bad block to the OS's own loader.
        {"badcrc.uef fast", V::Error, "Data?"},
        {"badcrc.uef normal", V::Error, "Data?"},
        // The tape deck plays a tape from its start again once it has run
        // out, so the OS, waiting for block 1, meets block 0.
        {"short.uef fast", V::Error, "Block?"},
        {"short.uef normal", V::Error, "Block?"},
        {"boot.adf ", V::Loaded, ""},
        {"halt.adf ", V::Crashed, "halt opcode &02 at &2001"},
        {"pair.zip!tapes/one.uef fast", V::Loaded, ""},
        {"pair.zip!tapes/one.uef normal", V::Loaded, ""},
        {"pair.zip!two.uef fast", V::Loaded, ""},
        {"pair.zip!two.uef normal", V::Loaded, ""},
    };
    auto records = ByPathAndSpeed(run.lines, media->path);
    EXPECT_EQ(records.size(), 14u) << run.err;  // seven tapes twice, two discs once
    for (const Case& c : cases) {
        // The key must be known to exist before the lookup below: operator[] on a map would insert
        // a default record for a missing one and hide the real reason for the failure.
        ASSERT_TRUE(records.count(c.key)) << c.key << "\n" << run.err;
        const check::Record& r = records[c.key];
        EXPECT_EQ(r.verdict, c.verdict) << c.key << ": " << check::VerdictName(r.verdict) << " " << r.message;
        EXPECT_EQ(r.message, c.message) << c.key;
    }
    // The exit status covers the whole run: four error records and one crash among the fourteen
    // are enough for 1.
    EXPECT_EQ(run.status, 1) << "not everything loaded";
    // The eight media are four loose tapes, two tapes in the zip and two discs. The six tapes at
    // two speeds give 12 runs and the discs add 2, which makes 14.
    EXPECT_NE(run.err.find("ombrix check: 14 runs of 8 media: "), std::string::npos) << run.err;
    // "Failed" is counted apart from "crashed": a crash is the emulated machine's, a failure means
    // the checking process itself died.
    EXPECT_NE(run.err.find(" 0 stuck, 1 crashed, 0 failed in "), std::string::npos) << run.err;
}

TEST_F(CheckCollectionTest, EveryLineNamesItsMediumByPathHashKindAndFirstFile)
{
    ASSERT_FALSE(run.lines.empty());
    std::vector<std::string> paths;
    for (const std::string& line : run.lines) {
        // The fields in their order, each there.
        size_t at = 0;
        for (const char* key : {"\"path\":", "\"sha256\":", "\"kind\":", "\"speed\":", "\"verdict\":", "\"message\":",
                                "\"settle_seconds\":", "\"wall_seconds\":", "\"first_file\":"}) {
            const size_t found = line.find(key, at);
            ASSERT_NE(found, std::string::npos) << key << " in " << line;
            at = found;
        }
        check::Record r;
        std::string error;
        ASSERT_TRUE(check::FromJson(line, r, error)) << error;
        paths.push_back(r.path + " " + r.speed);
        // A path with an exclamation mark names an entry inside a zip. No such file exists on disk
        // for sha256sum to read, so these hashes are not compared.
        if (r.path.find('!') == std::string::npos) {
            EXPECT_EQ(r.sha256, Sha256Sum(r.path)) << r.path;
        }
        EXPECT_GT(r.settleSeconds, 0.5) << line;
        EXPECT_GT(r.wallSeconds, 0.0) << line;
    }
    // The order is that of path, then speed, compared as plain text, so a tape's fast run comes
    // before its normal one.
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    auto records = ByPathAndSpeed(run.lines, media->path);
    EXPECT_EQ(records["basic.uef normal"].kind, "tape");
    EXPECT_EQ(records["basic.uef normal"].firstFile, "BASIC");
    EXPECT_EQ(records["pair.zip!two.uef fast"].firstFile, "TWO");
    EXPECT_EQ(records["boot.adf "].kind, "adfs");
    EXPECT_EQ(records["boot.adf "].firstFile, "!BOOT");
    EXPECT_NE(run.lines[0].find("\"speed\":\"fast\""), std::string::npos);
    EXPECT_NE(run.lines[4].find("\"speed\":null"), std::string::npos) << "boot.adf, a disc, has no speed";
    // Standard error is no terminal here: a summary and no progress bar.
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
}

TEST_F(CheckCollectionTest, TheSameCollectionGivesTheSameReportEveryRun)
{
    // With several checks running at once they may finish in any order, so equal output also shows
    // that the lines do not follow the order of completion.
    checktest::Run again = Check(Arguments("-j 3"));
    EXPECT_EQ(again.status, run.status);
    EXPECT_EQ(WithoutWallTimes(again.lines), WithoutWallTimes(run.lines));
}

TEST_F(CheckCollectionTest, TwoShardsMergedEqualOneRun)
{
    TempDir out;
    std::vector<std::string> both;
    for (const char* shard : {"1/2", "2/2"}) {
        checktest::Run part = Check(Arguments(std::string("--shard ") + shard));
        // Neither shard may be empty or hold the whole collection; otherwise the comparison after
        // the merge would pass without any real split.
        EXPECT_FALSE(part.lines.empty()) << shard;
        EXPECT_LT(part.lines.size(), run.lines.size()) << shard;
        std::string text;
        for (const std::string& line : part.lines)
            text += line + "\n";
        both.push_back(out.Write(std::string("shard") + shard[0] + ".jsonl", text));
    }
    // The second shard is given first, so the merge has to sort the records itself: simply joining
    // the files would give the wrong order.
    checktest::Run merged = Check("--merge " + ShellQuote(both[1]) + " " + ShellQuote(both[0]));
    EXPECT_EQ(WithoutWallTimes(merged.lines), WithoutWallTimes(run.lines));
    // Nothing is loaded during a merge; the status comes from the verdicts in the records, as it
    // does for a normal run.
    EXPECT_EQ(merged.status, 1);
    EXPECT_NE(merged.err.find("14 runs of 8 media"), std::string::npos) << merged.err;
}

TEST_F(CheckCollectionTest, ACollectionThatAllLoadsExitsZero)
{
    checktest::Run good = Check("--seconds 60 --rom-path " + ShellQuote(RealRomFolder()) + " " +
                     ShellQuote(media->path + "/basic.uef") + " " + ShellQuote(media->path + "/boot.adf"));
    EXPECT_EQ(good.status, 0) << good.err;
    // The tape gives two lines, one for each speed, and the disc gives one.
    EXPECT_EQ(good.lines.size(), 3u);
}

TEST_F(CheckCollectionTest, TheHtmlReportShowsEachScreenAndVerdictInABrowser)
{
    const std::string index = html->path + "/index.html";
    const std::string page = TempDir::Read(index);
    ASSERT_FALSE(page.empty());
    // Each record's thumbnail and full picture are there, a click apart.
    for (const std::string& line : run.lines) {
        check::Record r;
        std::string error;
        ASSERT_TRUE(check::FromJson(line, r, error));
        PngImage full, small;
        ASSERT_TRUE(ReadPng(html->path + "/" + check::PictureName(r, false), full)) << r.path;
        ASSERT_TRUE(ReadPng(html->path + "/" + check::PictureName(r, true), small)) << r.path;
        // The thumbnail is a quarter of the full picture each way: 640 / 4 = 160 and 512 / 4 =
        // 128.
        EXPECT_EQ(full.width, 640);
        EXPECT_EQ(full.height, 512);
        EXPECT_EQ(small.width, 160);
        EXPECT_EQ(small.height, 128);
        EXPECT_NE(page.find("href=\"" + check::PictureName(r, false) + "\""), std::string::npos);
    }

    // The files and links above are checked without a browser, so those checks have already
    // counted when the rest is skipped.
    if (RunCommand("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed: the page was not opened in a browser";
    TempDir shot;
    const std::string picture = shot / "page.png";
    // The command's status is not looked at; a readable screenshot is the proof that it worked.
    // The timeout ends a browser that hangs, the profile in the temporary folder keeps the user's
    // own out of it, and the window is tall because the screenshot covers just the window, which
    // has to show all the rows.
    RunCommand("timeout 90 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=" +
               ShellQuote(shot / "profile") + " --window-size=1200,2400 --screenshot=" + ShellQuote(picture) +
               " " + ShellQuote("file://" + index) + " >/dev/null 2>&1");
    PngImage image;
    ASSERT_TRUE(ReadPng(picture, image)) << "chromium took no screenshot";
    // The verdicts' colours, and the thumbnails: black screens with the
    // OS's white text, 160 x 128 each.
    std::map<uint32_t, int> colours;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        ++colours[uint32_t(image.rgb[i] << 16 | image.rgb[i + 1] << 8 | image.rgb[i + 2])];
    EXPECT_GT(colours[0x2E7D32], 1000) << "green for loaded";
    EXPECT_GT(colours[0xC62828], 1000) << "red for error";
    EXPECT_GT(colours[0x6A1B9A], 1000) << "purple for crashed";
    // This asks for 100 black lines out of the 128 in each thumbnail, 224000 pixels in all, and so
    // leaves room for the text on them.
    EXPECT_GT(colours[0x000000], 14 * 160 * 100) << "a black thumbnail for each run";
    EXPECT_GT(colours[0xFFFFFF] + colours[0xFEFEFE], 1000);
}

// What needs no loading, on the free ROMs beside the program (its default).

TEST(CheckCommand, MalformedCommandLinesAreRefusedWithStatusTwo)
{
    TempDir dir;
    checktest::BasicTape(dir / "basic.uef");
    const std::string tape = ShellQuote(dir / "basic.uef");
    // Apart from the cases meant to lack a path or a value, each one names a good tape, so the
    // option under test is the sole reason for the refusal. Messages are matched as a part of
    // standard error, not as the whole of it.
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"", "no PATH to check"},
        {"--speed slow " + tape, "--speed takes fast, normal or both"},
        {"--seconds 0 " + tape, "--seconds takes"},
        {"--seconds many " + tape, "--seconds takes"},
        {"-j 0 " + tape, "-j takes"},
        {"--shard 3/2 " + tape, "--shard takes K/N"},
        {"--shard 1 " + tape, "--shard takes K/N"},
        {"--html", "--html needs a value"},
        {"--bogus " + tape, "unknown option --bogus"},
        {"--merge", "--merge needs the files to join"},
    };
    for (const auto& c : cases) {
        checktest::Run run = Check(c.arguments);
        // Status 2 is for a command line that is refused; 1 means that the run started but
        // something went wrong or did not load.
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_TRUE(run.lines.empty()) << c.arguments;
    }
    checktest::Run help = Check("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_FALSE(help.lines.empty());
}

TEST(CheckCommand, WhatCannotBeCheckedIsAnErrorOfItsOwnAndTheRestRuns)
{
    TempDir dir;
    checktest::BasicTape(dir / "tape.uef");
    // The zip and the gzip file begin with their formats' real signatures and then break off, so
    // they fail while being unpacked, not for want of a known type.
    dir.Write("readme.bin", "text, not a medium");
    dir.Write("broken.zip", "PK\x03\x04 cut short");
    dir.Write("cut.uef.gz", "\x1f\x8b\x08 cut short");
    // These files are named one by one. A file that is no medium then gets an error record,
    // whereas a folder search passes it by in silence.
    checktest::Run run = Check("--seconds 2 --speed fast " + ShellQuote(dir / "tape.uef") + " " +
                               ShellQuote(dir / "readme.bin") + " " + ShellQuote(dir / "broken.zip") + " " +
                               ShellQuote(dir / "missing.adf") + " " + ShellQuote(dir / "cut.uef.gz"));
    EXPECT_EQ(run.status, 1);
    auto records = ByPathAndSpeed(run.lines, dir.path);
    ASSERT_EQ(records.size(), 5u) << run.err;
    // Media that could not be opened have an empty speed even though --speed fast was given, so
    // their keys end in a space.
    EXPECT_EQ(records["missing.adf "].verdict, check::Verdict::Error);
    EXPECT_EQ(records["missing.adf "].message, "no such file or folder");
    EXPECT_EQ(records["readme.bin "].verdict, check::Verdict::Error);
    EXPECT_EQ(records["readme.bin "].message, "not a tape, disc or snapshot");
    EXPECT_EQ(records["broken.zip "].verdict, check::Verdict::Error);
    // Only the beginning is compared, since the reason after the colon depends on how the
    // unpacking failed.
    EXPECT_EQ(records["broken.zip "].message.rfind("not a readable zip file: ", 0), 0u) << records["broken.zip "].message;
    EXPECT_EQ(records["cut.uef.gz "].verdict, check::Verdict::Error) << records["cut.uef.gz "].message;
    // The free OS has no filing system: it never reads a tape.
    EXPECT_EQ(records["tape.uef fast"].verdict, check::Verdict::Stuck);
    EXPECT_EQ(records["tape.uef fast"].message, "the operating system never read the medium");
}

TEST(CheckCommand, FoldersZipsAndManifestsGiveTheSameSortedMedia)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "sub/deeper");
    checktest::BasicTape(dir / "sub/b.uef");
    checktest::BootDisc(dir / "sub/deeper/a.adf");
    dir.Write("sub/deeper/notes.doc", "passed by in a folder");
    const auto tape = testtape::UefImage(testtape::TapeChunks({checktest::BasicFile()}));
    ASSERT_TRUE(checktest::WriteZip(dir / "sub/c.zip", {{"x/one.uef", tape}, {"readme.txt", {'h', 'i'}}}));

    auto paths = [](const checktest::Run& run) {
        std::vector<std::string> out;
        for (const std::string& line : run.lines) {
            check::Record r;
            std::string error;
            out.push_back(check::FromJson(line, r, error) ? r.path + " " + r.speed : "unreadable " + line);
        }
        return out;
    };
    // One speed gives one line for each medium, which keeps the expected lists short.
    const std::string options = "--seconds 1 --speed normal ";
    checktest::Run folder = Check(options + ShellQuote(dir / "sub"));
    // Sorting is by the whole path and not by depth: b.uef comes before c.zip, and c.zip before
    // deeper/a.adf. The readme in the zip and the .doc file do not appear.
    const std::vector<std::string> expected = {dir / "sub/b.uef normal", dir / "sub/c.zip!x/one.uef normal",
                                               dir / "sub/deeper/a.adf "};
    EXPECT_EQ(paths(folder), expected) << folder.err;

    // A manifest file names them relative to its own folder; "-" reads one
    // from standard input. Each path once, however often named.
    dir.Write("list.txt", "# the collection\nsub/deeper/a.adf\n\nsub/b.uef\r\nsub/c.zip\nsub/b.uef\n");
    checktest::Run manifest = Check(options + ShellQuote(dir / "list.txt"));
    EXPECT_EQ(paths(manifest), expected) << manifest.err;
    // Check's second argument becomes the program's standard input.
    checktest::Run piped = Check(options + "-", dir / "sub/deeper/a.adf\n" + dir / "sub/c.zip\n" + dir / "sub/b.uef\n");
    EXPECT_EQ(paths(piped), expected) << piped.err;
}

TEST(CheckCommand, MergeRefusesLinesThatAreNoRecordAndKeepsTheRest)
{
    TempDir dir;
    // The smallest useful records, with many fields absent, and in the wrong order so that the
    // sorting shows.
    const std::string good = "{\"path\":\"b.uef\",\"verdict\":\"loaded\",\"speed\":\"fast\"}\n"
                             "{\"path\":\"a.adf\",\"verdict\":\"loaded\"}\n";
    dir.Write("one.jsonl", good);
    dir.Write("two.jsonl", "not json\n");
    checktest::Run run = Check("--merge " + ShellQuote(dir / "one.jsonl") + " " + ShellQuote(dir / "two.jsonl"));
    // Both records that were kept say loaded, so the 1 comes from the unreadable line. The merge
    // of the good lines alone, further down, exits with 0.
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0].rfind("{\"path\":\"a.adf\"", 0), 0u) << "sorted by path";
    EXPECT_NE(run.err.find("two.jsonl, line 1, is not a record"), std::string::npos) << run.err;

    checktest::Run fine = Check("--merge -", good);
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_NE(fine.err.find("2 runs of 2 media: 2 loaded"), std::string::npos) << fine.err;
}

TEST(CheckCommand, AMissingRomFolderStopsTheRunBeforeAnyMedium)
{
    TempDir dir;
    checktest::BasicTape(dir / "basic.uef");
    checktest::Run run = Check("--rom-path " + ShellQuote(dir / "nothing") + " " + ShellQuote(dir / "basic.uef"));
    // The command line itself is well formed, so this is 1 and not 2, and no record is written for
    // the tape.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_NE(run.err.find("no os.rom in the ROM folder"), std::string::npos) << run.err;
}

TEST(CheckCommand, AProgressBarShowsOnATerminalOnly)
{
    if (RunCommand("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give the run a terminal";
    TempDir dir;
    checktest::BasicTape(dir / "basic.uef");
    const std::string check = ShellQuote(OMBRIX_BINARY) + " check --seconds 1 " + ShellQuote(dir / "basic.uef");
    // script runs the command on a terminal of its own and saves what appears there. The inner
    // redirection drops the JSON, which leaves standard error, with the bar and the summary, on
    // that terminal. The command is quoted a second time because it is passed as one argument.
    RunCommand("timeout 60 script -qc " + ShellQuote(check + " >/dev/null") + " " + ShellQuote(dir / "terminal") +
               " >/dev/null 2>&1");
    const std::string shown = TempDir::Read(dir / "terminal");
    // The bar is redrawn by returning to the start of the line, so a carriage return stands before
    // its bracket.
    EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 2/2 "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    EXPECT_NE(shown.find("2 runs of 1 medium"), std::string::npos) << shown;
}

TEST(CheckCommand, AMediumWhoseCheckDiesFailsAloneAndOneStillLoadingIsStuck)
{
    REQUIRE_REAL_ROMS();
    if (RunCommand("command -v pgrep >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no pgrep to find the checking processes";
    TempDir dir;
    // 20 KB of machine code, 80 blocks: four minutes to load at normal speed.
    const testtape::File big{"BIG", 0x1000, 0x1000, testtape::Bytes(20 * 1024, 0xEA)};
    for (const char* name : {"a.uef", "b.uef"})
        checktest::WriteTape(dir / name, testtape::TapeChunks({big}));
    const std::string check = ShellQuote(OMBRIX_BINARY) + " check --speed normal --seconds 120 -j 2 --rom-path " +
                              ShellQuote(RealRomFolder()) + " " + ShellQuote(dir / "a.uef") + " " +
                              ShellQuote(dir / "b.uef");
    // One of the two children is ended as a failed assertion would end it
    // (SIGABRT, which the sanitizers leave alone), once both run.
    RunCommand("cd " + ShellQuote(dir.path) + " && timeout 120 sh -c " +
               ShellQuote(check + " >out 2>err & p=$!; c=; for i in $(seq 100); do "
                                  "[ $(pgrep -P $p | wc -l) -eq 2 ] && c=$(pgrep -P $p | head -n 1) && break; "
                                  "sleep 0.1; done; sleep 0.2; kill -ABRT $c; wait $p; echo $? >status"));
    EXPECT_EQ(TempDir::Read(dir / "status"), "1\n");
    std::vector<std::string> lines;
    std::string out = TempDir::Read(dir / "out");
    // Splits the output at the line ends; a last piece without one would be left out.
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at));
    auto records = ByPathAndSpeed(lines, dir.path);
    ASSERT_EQ(records.size(), 2u) << TempDir::Read(dir / "err");
    // Which child was listed first is not known, so the dead one is found by its verdict. If
    // neither failed, this picks b.uef and the check of the verdict below reports it. Both names
    // refer to records inside the map and not to copies, which is what lets the next statement
    // compare addresses.
    const check::Record& died = records["a.uef normal"].verdict == check::Verdict::Failed ? records["a.uef normal"]
                                                                                          : records["b.uef normal"];
    const check::Record& other = &died == &records["a.uef normal"] ? records["b.uef normal"] : records["a.uef normal"];
    EXPECT_EQ(died.verdict, check::Verdict::Failed);
    EXPECT_EQ(died.message, "the check died: Aborted");
    EXPECT_EQ(other.verdict, check::Verdict::Stuck);
    // The loader pads the name to ten columns and adds a space before the block number. The block
    // it had reached is left out of the comparison.
    EXPECT_EQ(other.message.rfind("still in the loader: BIG        ", 0), 0u) << other.message;
    // A medium that is still loading is recorded at the full limit given with --seconds.
    EXPECT_DOUBLE_EQ(other.settleSeconds, 120.0);
}
