// The files the program writes on request (--save-state, --screenshot,
// --record-audio) against targets that must not be replaced, planted links
// and the leftovers of a killed run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "fixtures/ProgramRun.h"
#include "support/TempDir.h"

namespace {

const char* const OUTPUT_OPTIONS[] = {"--save-state", "--screenshot", "--record-audio"};

ProgramOutput RunWriting(const TempDir& dir, const std::string& option, const std::string& target)
{
    dir.Write("ombrix.cfg", "");
    return RunOmbrixCapturing("--headless --frames 10 --config " + ShellQuote(dir / "ombrix.cfg") + " " + option +
                              " " + ShellQuote(target));
}

// A copy of /dev/null (minor 3) or /dev/full (minor 7) in the test's folder,
// so that a fault never puts the real ones at risk. Needs root.
bool MakeMemoryDevice(const std::string& path, unsigned minor)
{
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

mode_t TypeOf(const std::string& path)
{
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & S_IFMT;
}

}  // namespace

TEST(OutputFiles, ADeviceTargetIsWrittenInPlaceAndStaysADevice)
{
    for (const char* option : OUTPUT_OPTIONS) {
        TempDir dir;
        std::string node = dir / "n";
        if (!MakeMemoryDevice(node, 3))
            GTEST_SKIP() << "making a device node needs root";
        ProgramOutput run = RunWriting(dir, option, node);
        EXPECT_EQ(run.status, 0) << option << "\n" << run.text;
        EXPECT_EQ(TypeOf(node), mode_t(S_IFCHR)) << option;
        EXPECT_EQ(dir.Listing(), "n ombrix.cfg ") << option;
    }
}

// /dev/stdout of a process writing into a pipe names "pipe:[n]", which no
// path resolves: it is written in place, by the name given.
TEST(OutputFiles, StandardOutputIntoAPipeGetsTheWholeFile)
{
    const struct {
        const char* option;
        std::string magic;
    } cases[] = {{"--save-state", "\x1f\x8b"}, {"--screenshot", "\x89PNG"}, {"--record-audio", "RIFF"}};
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("ombrix.cfg", "");
        std::string command = "timeout 60 " + ShellQuote(OMBRIX_BINARY) + " --headless --frames 10 --config " +
                              ShellQuote(dir / "ombrix.cfg") + " " + c.option + " /dev/stdout 2>/dev/null | cat";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.option;
        EXPECT_EQ(out.substr(0, c.magic.size()), c.magic) << c.option << ": " << out.size() << " bytes";
    }
}

TEST(OutputFiles, AFullDeviceIsAFailureWithAMessage)
{
    for (const char* option : OUTPUT_OPTIONS) {
        TempDir dir;
        std::string full = dir / "full";
        if (!MakeMemoryDevice(full, 7))
            GTEST_SKIP() << "making a device node needs root";
        ProgramOutput run = RunWriting(dir, option, full);
        EXPECT_EQ(run.status, 1) << option << "\n" << run.text;
        EXPECT_NE(run.text.find(full), std::string::npos) << run.text;
        EXPECT_EQ(TypeOf(full), mode_t(S_IFCHR)) << option;
    }
}

TEST(OutputFiles, AWriteProtectedTargetIsRefusedAndKept)
{
    for (const char* option : OUTPUT_OPTIONS) {
        TempDir dir;
        std::string target = dir.Write("out", "keep me");
        chmod(target.c_str(), 0444);
        ProgramOutput run = RunWriting(dir, option, target);
        EXPECT_EQ(run.status, 1) << option << "\n" << run.text;
        EXPECT_NE(run.text.find("write-protected"), std::string::npos) << run.text;
        EXPECT_EQ(TempDir::Read(target), "keep me") << option;
        EXPECT_EQ(dir.Listing(), "ombrix.cfg out ") << option;
    }
}

// Links planted where a fixed temporary name used to be are left alone, and
// a temporary left by a killed run goes once the file is written.
TEST(OutputFiles, PlantedLinksAreNotFollowedAndStaleTemporariesGo)
{
    for (const char* option : OUTPUT_OPTIONS) {
        TempDir dir;
        std::string victim = dir.Write("victim.txt", "untouched");
        for (const char* planted : {"out.tmp", "out.part", "out.XXXXXX"})
            ASSERT_EQ(symlink(victim.c_str(), (dir / planted).c_str()), 0);
        dir.Write(".out.ombrix-tmp-Kil1ed", "half a file");
        ProgramOutput run = RunWriting(dir, option, dir / "out");
        EXPECT_EQ(run.status, 0) << option << "\n" << run.text;
        EXPECT_EQ(TempDir::Read(victim), "untouched") << option;
        EXPECT_EQ(TypeOf(dir / "out"), mode_t(S_IFREG)) << option;
        EXPECT_EQ(dir.Listing(), "ombrix.cfg out out.XXXXXX out.part out.tmp victim.txt ") << option;
    }
}
