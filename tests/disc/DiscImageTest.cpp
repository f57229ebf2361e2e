/*
 * Tests disc images held in files: how a file's name and size become tracks, sides and sectors,
 * how the turning disc presents sector IDs, and how changes get back to the file. Most tests write
 * an image whose sectors start with their own number, open it, move the head and turn the disc
 * through SetLine and Advance, and ask NextSector what is ahead. Changes are made through the data
 * pointer NextSector hands out and must be followed by MarkModified; WriteBack or the destructor
 * then saves them. Files live in a temporary folder, whose listing shows whether anything was left
 * behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "disc/DiscImage.h"
#include "support/FileSizeLimit.h"
#include "support/TaggedImage.h"
#include "support/TempDir.h"

namespace {

// A slot is 342 byte times of 64 cycles, 21,888 in all, or 298 of 128 cycles, 38,144 in all.
// Sixteen of the first take 350,208 cycles and ten of the second 381,440, so both kinds of track
// end before the 400,000 cycles of a revolution and leave a gap ahead of the index.
constexpr uint32_t DD_SLOT = 342 * 64;   // cycles of one double-density sector slot
constexpr uint32_t SD_SLOT = 298 * 128;  // single density

uint32_t TagOf(const uint8_t* sector)
{
    // The sector's number in the file, low byte first. Sixteen bits are plenty: the largest tagged
    // image here has 2,560 sectors.
    return sector[0] | sector[1] << 8;
}

std::string Gzip(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    std::string path = dir / name;
    gzFile out = gzopen(path.c_str(), "wb9");
    gzwrite(out, bytes.data(), unsigned(bytes.size()));
    gzclose(out);
    return path;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Gunzip(const std::string& path)
{
    std::string bytes;
    gzFile in = gzopen(path.c_str(), "rb");
    char block[65536];
    int n;
    // gzread gives 0 at the end and -1 on an error, and both end the loop. It also hands through a
    // file that is not compressed as it is, so a matching result alone does not prove that the
    // file was gzip.
    while ((n = gzread(in, block, sizeof block)) > 0)
        bytes.append(block, size_t(n));
    gzclose(in);
    return bytes;
}

// Puts the head over (track, side) in the disc's own density and turns the
// disc from the index to where sector k is the next ID ahead.
SectorInfo SectorAt(DiscImage& disc, uint32_t track, uint32_t side, uint32_t k)
{
    // Steps and turns start from where the head and disc are now, not from track 0 and the index.
    // The result is as described only on a freshly opened disc; a second call moves on from the
    // first.
    disc.SetLine(DiscDrive::LINE_DIRECTION, 1);
    for (uint32_t t = 0; t < track; t++)
        disc.SetLine(DiscDrive::LINE_STEP, 1);
    disc.SetLine(DiscDrive::LINE_SIDE, int32_t(side));
    // Without this no sector would be found, since a drive in the other density sees none.
    disc.SetLine(DiscDrive::LINE_DENSITY, disc.DoubleDensityDisc());
    disc.Advance(k * (disc.DoubleDensityDisc() ? DD_SLOT : SD_SLOT));
    SectorInfo info;
    disc.NextSector(info);
    return info;
}

}  // namespace

TEST(DiscImage, EachKindHasItsLayoutAndFindsSectorsAtTheirOffsets)
{
    // An offset is (track * sides + side) * sectors + sector, times 256: the two sides of a track
    // lie next to each other in the file. Track 1, side 1, sector 0 of a .dsd is (1 * 2 + 1) * 10
    // = 30 sectors in, at 7,680. The second row reads track 79 of a file that ends after track 39.
    struct Case {
        const char* name;
        uint32_t bytes, sides, sectors;
        bool doubleDensity;
        uint32_t track, side, sector, offset;
    } cases[] = {
        {"game.ssd", 102400, 1, 10, false, 2, 0, 3, 5888},
        {"game.SSD", 102400, 1, 10, false, 79, 0, 9, 204544},
        {"game.img", 204800, 1, 10, false, 2, 0, 3, 5888},
        {"game.dsd", 409600, 2, 10, false, 1, 1, 0, 7680},
        {"game.adf", 163840, 1, 16, true, 3, 0, 5, 13568},
        {"game.adm", 327680, 1, 16, true, 40, 0, 15, 167680},
        {"game.adl", 655360, 2, 16, true, 0, 1, 2, 4608},
        {"game.adl", 655360, 2, 16, true, 79, 1, 15, 655104},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " offset " + std::to_string(c.offset));
        DiscImage disc;
        ASSERT_TRUE(disc.Open(dir.Write(c.name, TaggedImage(c.bytes)).c_str())) << disc.Error();
        EXPECT_EQ(disc.Sides(), c.sides);
        EXPECT_EQ(disc.SectorsPerTrack(), c.sectors);
        EXPECT_EQ(disc.GetLine(DiscDrive::LINE_DOUBLE_DENSITY_DISC), uint32_t(c.doubleDensity));
        EXPECT_FALSE(disc.Compressed());
        SectorInfo info = SectorAt(disc, c.track, c.side, c.sector);
        // An assertion, because the fields and the data pointer below mean something only when a
        // sector was found.
        ASSERT_EQ(info.found, 1u);
        EXPECT_EQ(info.track, c.track);
        EXPECT_EQ(info.sector, c.sector);
        EXPECT_EQ(info.size, 256u);
        EXPECT_EQ(info.byteTime, c.doubleDensity ? 64u : 128u);
        uint32_t tag = c.offset / 256;
        // Beyond the file's data the buffer holds zeros.
        EXPECT_EQ(TagOf(info.data), c.offset < c.bytes ? tag : 0u);
    }
}

TEST(DiscImage, NextSectorGivesTheIdAheadAndItsWait)
{
    // Sector 0's ID comes 120 byte times after the index in double density (7,680 cycles) and 70
    // in single density (8,960); each later one is a slot further on. From 7,808 the next is 7,680
    // + 21,888 = 29,568, a wait of 21,760. With no ID left, the wait runs to the index: 400,000 -
    // 354,048 = 45,952.
    struct Case {
        const char* name;
        uint32_t position;
        uint32_t found, sector, wait;
    } cases[] = {
        {"d.adf", 0, 1, 0, 7680},
        {"d.adf", 7808, 1, 1, 21760},       // byte 122: sector 0's ID has begun to pass
        {"d.adf", 354047, 0, 0, 45953},     // byte 5,531: past the last sector, only the index
        {"d.adf", 354048, 0, 0, 45952},     // byte 5,532: only the index is ahead
        {"d.ssd", 0, 1, 0, 8960},
        {"d.ssd", 9088, 1, 1, 38016},       // byte 71
        {"d.ssd", 386560, 0, 0, 13440},     // byte 3,020
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.position));
        DiscImage disc;
        ASSERT_TRUE(disc.Open(dir.Write(c.name, TaggedImage(204800)).c_str())) << disc.Error();
        disc.SetLine(DiscDrive::LINE_DENSITY, disc.DoubleDensityDisc());
        disc.Advance(c.position);
        SectorInfo info;
        disc.NextSector(info);
        EXPECT_EQ(info.found, c.found);
        EXPECT_EQ(info.wait, c.wait);
        if (c.found) {
            EXPECT_EQ(info.sector, c.sector);
        }
    }
}

TEST(DiscImage, ADriveInTheOtherDensityOrOnAMissingSideNeverFindsASector)
{
    struct Case {
        const char* name;
        bool driveDoubleDensity;
        int side;
    } cases[] = {
        {"d.adf", false, 0},
        {"d.ssd", true, 0},
        {"d.ssd", false, 1},  // side 1 of a single-sided image is not the next track
        {"d.adf", true, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscImage disc;
        ASSERT_TRUE(disc.Open(dir.Write(c.name, TaggedImage(204800)).c_str()));
        disc.SetLine(DiscDrive::LINE_DENSITY, c.driveDoubleDensity);
        disc.SetLine(DiscDrive::LINE_SIDE, c.side);
        // Goes round a whole turn in steps of 1,000 cycles. NextSector only looks ahead and does
        // not turn the disc, so the wait shrinks by exactly what Advance adds.
        for (uint32_t position = 0; position < DiscDrive::REVOLUTION_CYCLES; position += 1000) {
            SectorInfo info;
            disc.NextSector(info);
            ASSERT_EQ(info.found, 0u) << "at " << position;
            ASSERT_EQ(info.wait, DiscDrive::REVOLUTION_CYCLES - position);
            disc.Advance(1000);
        }
    }
}

TEST(DiscImage, TheHeadStopsAtTheFirstAndLastTrack)
{
    TempDir dir;
    DiscImage disc;
    ASSERT_TRUE(disc.Open(dir.Write("d.ssd", TaggedImage(204800)).c_str()));
    EXPECT_EQ(disc.GetLine(DiscDrive::LINE_TRACK0), 1u);
    // A step outwards from track 0 must leave the head there, neither going negative nor wrapping
    // to the last track.
    disc.SetLine(DiscDrive::LINE_DIRECTION, -1);
    disc.SetLine(DiscDrive::LINE_STEP, 1);
    EXPECT_EQ(disc.GetLine(DiscDrive::LINE_TRACK0), 1u);
    EXPECT_EQ(SectorAt(disc, 0, 0, 0).track, 0u);

    SectorInfo info = SectorAt(disc, 100, 0, 0);  // a hundred steps out
    EXPECT_EQ(info.track, 79u);
    // Track 79 starts at sector 79 * 10 = 790 of the file, so the data comes from the track the ID
    // names.
    EXPECT_EQ(TagOf(info.data), 790u);
    EXPECT_EQ(disc.GetLine(DiscDrive::LINE_TRACK0), 0u);
}

TEST(DiscImage, AdvanceCountsWholeRevolutionsAndKeepsTheRemainder)
{
    TempDir dir;
    DiscImage disc;
    ASSERT_TRUE(disc.Open(dir.Write("d.adl", TaggedImage(655360)).c_str()));
    disc.SetLine(DiscDrive::LINE_DENSITY, 1);
    disc.Advance(900000);
    // 900,000 cycles are two revolutions of 400,000 and 100,000 over. Sector 4's ID, at 95,232,
    // has then passed, and sector 5's, at 117,120, is 17,120 cycles away.
    EXPECT_EQ(disc.GetLine(DiscDrive::LINE_REVOLUTIONS), 2u);
    SectorInfo info;
    disc.NextSector(info);  // position 100,000 is byte 1,562: sector 5 is ahead
    EXPECT_EQ(info.sector, 5u);
    EXPECT_EQ(info.wait, 5 * DD_SLOT + 7680 - 100000);
}

TEST(DiscImage, AShortSsdIsWrittenBackAsEightyTracks)
{
    TempDir dir;
    std::string path = dir.Write("short.ssd", TaggedImage(102400));
    {
        DiscImage disc;
        ASSERT_TRUE(disc.Open(path.c_str()));
        // Counts what the file held, not the 204,800 bytes of the eighty tracks.
        EXPECT_EQ(disc.BytesRead(), 102400u);
        SectorInfo info = SectorAt(disc, 2, 0, 3);
        // The pointer leads into the disc's own buffer, so this changes the image itself;
        // MarkModified is what tells the disc about it.
        info.data[100] = 0x42;
        disc.MarkModified();
        ASSERT_TRUE(disc.WriteBack()) << disc.Error();
        EXPECT_FALSE(disc.Modified());
    }
    std::string written = TempDir::Read(path);
    std::string expected = TaggedImage(102400) + std::string(102400, '\0');
    expected[5888 + 100] = 0x42;
    EXPECT_EQ(written.size(), 204800u);
    EXPECT_TRUE(written == expected);
    // The listing holds the image alone, so saving leaves no temporary file behind.
    EXPECT_EQ(dir.Listing(), "short.ssd ");
}

TEST(DiscImage, AGzipImageReadsLikeThePlainOneAndIsWrittenBackCompressed)
{
    TempDir dir;
    // The name has no ".gz": compression must be recognised from the file's contents.
    std::string path = Gzip(dir, "game.ssd", TaggedImage(204800));
    {
        DiscImage disc;
        ASSERT_TRUE(disc.Open(path.c_str())) << disc.Error();
        EXPECT_TRUE(disc.Compressed());
        SectorInfo info = SectorAt(disc, 2, 0, 3);
        EXPECT_EQ(TagOf(info.data), 23u);
        info.data[7] = 0x99;
        disc.MarkModified();
    }  // destruction writes it back
    std::string raw = TempDir::Read(path);
    ASSERT_GE(raw.size(), 2u);
    // The two bytes that open a gzip file. They are checked here because Gunzip would accept a
    // file written back uncompressed as well.
    EXPECT_EQ(uint8_t(raw[0]), 0x1F);
    EXPECT_EQ(uint8_t(raw[1]), 0x8B);
    EXPECT_LT(raw.size(), 20000u);  // level 9 squeezes the repeated filler
    std::string expected = TaggedImage(204800);
    expected[5888 + 7] = char(0x99);
    EXPECT_TRUE(Gunzip(path) == expected);
}

// The kind comes from the last extension that names one, in any case, so a
// compressed disc may keep its ".gz".
TEST(DiscImage, AKindFollowedByAnotherExtensionKeepsItsLayout)
{
    struct Case {
        const char* name;
        uint32_t sides, sectors;
        bool doubleDensity;
    } cases[] = {
        {"game.ssd.gz", 1, 10, false},
        {"game.dsd.gz", 2, 10, false},
        {"GAME.ADL.GZ", 2, 16, true},
        {"backup.adl.dsd", 2, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = Gzip(dir, c.name, TaggedImage(c.sides * 16 * 256 * 80));
        DiscImage disc;
        ASSERT_TRUE(disc.Open(path.c_str())) << disc.Error();
        EXPECT_EQ(disc.Sides(), c.sides);
        EXPECT_EQ(disc.SectorsPerTrack(), c.sectors);
        EXPECT_EQ(disc.DoubleDensityDisc(), c.doubleDensity);
        EXPECT_TRUE(disc.Compressed());
    }
}

// No sector is numbered past a track's last: where its slot would come,
// only the index is ahead, on the last track of the disc as on the others.
TEST(DiscImage, PastTheLastSectorOfATrackOnlyTheIndexIsAhead)
{
    TempDir dir;
    // Turning the disc by as many slots as the track has sectors puts it just past the last one.
    // In double density that is 16 * 21,888 = 350,208, so the index is 49,792 cycles away; in
    // single density it is 381,440, leaving 18,560.
    struct Case {
        const char* name;
        uint32_t bytes, track, side, slot;
    } cases[] = {
        {"full.adl", 655360, 79, 1, 16},  // would lie past the end of the buffer
        {"full.ssd", 204800, 0, 0, 10},   // would be track 1's sector 0
        {"full.dsd", 409600, 5, 0, 10},   // would be track 5 side 1's sector 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image(c.bytes, char(0x6D));
        std::string path = dir.Write(c.name, image);
        DiscImage disc;
        ASSERT_TRUE(disc.Open(path.c_str()));
        SectorInfo info = SectorAt(disc, c.track, c.side, c.slot);
        EXPECT_EQ(info.found, 0u);
        const uint32_t slotCycles = disc.DoubleDensityDisc() ? DD_SLOT : SD_SLOT;
        EXPECT_EQ(info.wait, DiscDrive::REVOLUTION_CYCLES - c.slot * slotCycles);
        // Nothing was marked as modified, so this must succeed and leave the file's bytes as they
        // were.
        ASSERT_TRUE(disc.WriteBack()) << disc.Error();
        EXPECT_TRUE(TempDir::Read(path) == image);
    }
}

TEST(DiscImage, WriteProtectionFollowsTheFilesPermissions)
{
    TempDir dir;
    std::string writable = dir.Write("w.ssd", TaggedImage(2560));
    std::string locked = dir.Write("r.ssd", TaggedImage(2560));
    ::chmod(locked.c_str(), 0444);
    DiscImage a, b;
    ASSERT_TRUE(a.Open(writable.c_str()));
    ASSERT_TRUE(b.Open(locked.c_str()));
    EXPECT_EQ(a.GetLine(DiscDrive::LINE_WRITE_PROTECT), 0u);
    EXPECT_EQ(b.GetLine(DiscDrive::LINE_WRITE_PROTECT), 1u);
}

TEST(DiscImage, AFailedWriteBackKeepsTheDiscModifiedAndSaysWhy)
{
    TempDir dir;
    // One track of ten sectors. Saving makes it 204,800 bytes, which is what runs into the limit
    // of 100,000 below.
    const std::string image = TaggedImage(2560);
    std::string path = dir.Write("full.ssd", image);
    DiscImage disc;
    ASSERT_TRUE(disc.Open(path.c_str()));
    SectorAt(disc, 0, 0, 0).data[0] = 1;
    disc.MarkModified();
    {
        // As on a full disc: the file may not grow to the 80 tracks.
        FileSizeLimit limit(100000);
        EXPECT_FALSE(disc.WriteBack());
    }
    // The disc has to stay modified, or the later try would have nothing to save and the change
    // would be lost.
    EXPECT_TRUE(disc.Modified());
    EXPECT_EQ(disc.ErrorCode(), EFBIG);
    EXPECT_NE(disc.Error().find("full.ssd"), std::string::npos) << disc.Error();
    EXPECT_EQ(dir.Listing(), "full.ssd ");
    EXPECT_TRUE(TempDir::Read(path) == image);
    EXPECT_TRUE(disc.WriteBack()) << disc.Error();  // a later try succeeds
    EXPECT_EQ(TempDir::Read(path).size(), 204800u);
    EXPECT_EQ(disc.Path(), path);
}

// A file that another program replaced, rewrote in place (even keeping its
// size and time) or deleted while the disc was in the drive is left as that
// program left it: the disc is saved beside it, under a name of its own that
// keeps the kind, and that file is the drive's from then on.
TEST(DiscImage, AFileChangedOrDeletedMeanwhileIsLeftAndTheDiscSavedBesideIt)
{
    struct Case {
        const char* what;
        const char* name;
        const char* copyTail;  // the copy's name after "NAME.ombrix-YYYYMMDD-HHMMSS"
        DiscImage::Conflict conflict;
    } cases[] = {
        {"replaced by another file", "game.ssd", ".ssd", DiscImage::Conflict::Changed},
        {"rewritten in place, same size and time", "game.ssd", ".ssd", DiscImage::Conflict::Changed},
        {"deleted", "game.ssd", ".ssd", DiscImage::Conflict::Vanished},
        {"replaced by a folder", "game.ssd", ".ssd", DiscImage::Conflict::Changed},
        {"replaced by another file", "game.ssd.gz", ".ssd.gz", DiscImage::Conflict::Changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.name);
        TempDir dir;
        const std::string image = TaggedImage(204800);
        std::string path = std::string(c.name).find(".gz") != std::string::npos ? Gzip(dir, c.name, image)
                                                                                 : dir.Write(c.name, image);
        DiscImage disc;
        ASSERT_TRUE(disc.Open(path.c_str()));
        SectorInfo first = SectorAt(disc, 0, 0, 1);
        first.data[0] = 0xD1;
        // The change is made before the other program touches the file, so both sides have
        // something to lose when WriteBack runs.
        disc.MarkModified();

        std::string theirs = std::string(204800, 'T');
        std::string what = c.what;
        if (what == "replaced by another file") {
            std::string other = dir.Write("other", theirs);
            // rename() puts a different file under the same name in one step.
            ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
        } else if (what == "rewritten in place, same size and time") {
            struct stat before {};
            ::stat(path.c_str(), &before);
            theirs = TempDir::Read(path);
            // One flipped bit in the same file at the same length. With the access and
            // modification times put back below, what still differs is the contents and the
            // inode's change time, which futimens cannot set back.
            theirs[100] ^= 1;
            int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_EQ(::pwrite(fd, theirs.data(), theirs.size(), 0), ssize_t(theirs.size()));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ::futimens(fd, times);
            ::close(fd);
        } else if (what == "deleted") {
            ASSERT_EQ(::unlink(path.c_str()), 0);
        } else {
            ASSERT_EQ(::unlink(path.c_str()), 0);
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        }
        // Taken after the other program's change and before the save, so that the copy is the one
        // name added by the end.
        const std::string listed = dir.Listing();

        ASSERT_TRUE(disc.WriteBack()) << disc.Error();
        EXPECT_EQ(disc.LastConflict(), c.conflict);
        EXPECT_EQ(disc.ReplacedPath(), path);
        const std::string copy = disc.Path();
        // The search for the dot starts behind the folder's path, so a dot in the folder's name is
        // not mistaken for the file's. It finds the first dot of the file name: "game.ssd.gz"
        // gives the stem "game.ombrix-".
        const std::string stem = path.substr(0, path.find('.', dir.path.size())) + ".ombrix-";
        ASSERT_EQ(copy.rfind(stem, 0), 0u) << copy;
        // 15 is the length of YYYYMMDD-HHMMSS: eight digits, a hyphen and six digits.
        EXPECT_EQ(copy.size(), stem.size() + 15 + std::strlen(c.copyTail)) << copy;
        EXPECT_EQ(copy.substr(copy.size() - std::strlen(c.copyTail)), c.copyTail);
        EXPECT_TRUE(DiscImage::IsDiscName(copy.c_str()));
        const bool gz = std::strstr(c.copyTail, ".gz") != nullptr;
        std::string saved = gz ? Gunzip(copy) : TempDir::Read(copy);
        // For a compressed copy the raw bytes must differ from the unpacked ones; they would be
        // equal had the copy been written plain, as gzread passes plain files through. For the
        // plain kinds both sides are the same read.
        EXPECT_EQ(TempDir::Read(copy) == saved, !gz) << "compressed as the original was";
        ASSERT_EQ(saved.size(), 204800u);
        // On track 0, side 0 a sector's number is also its place in the file, so sector 1 starts
        // at byte 256.
        EXPECT_EQ(uint8_t(saved[first.sector * 256u]), 0xD1);
        // Theirs as they left it.
        struct stat st {};
        if (c.conflict == DiscImage::Conflict::Vanished)
            EXPECT_NE(::stat(path.c_str(), &st), 0);
        else if (what == "replaced by a folder")
            EXPECT_TRUE(::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        else
            EXPECT_TRUE(TempDir::Read(path) == theirs);

        // The copy is the drive's file now: a later write goes into it.
        SectorInfo second = SectorAt(disc, 0, 0, 1);
        // The disc has turned one slot since the first call and now turns another, so sector 2
        // comes up instead of sector 1. Were it the same sector, the second write could not be
        // told from the first.
        ASSERT_NE(second.sector, first.sector);
        second.data[0] = 0xD2;
        disc.MarkModified();
        ASSERT_TRUE(disc.WriteBack()) << disc.Error();
        // The conflict belongs to the latest save: writing into the copy, which nobody else has
        // touched, sets it back to None.
        EXPECT_EQ(disc.LastConflict(), DiscImage::Conflict::None);
        EXPECT_EQ(disc.Path(), copy);
        saved = gz ? Gunzip(copy) : TempDir::Read(copy);
        EXPECT_EQ(uint8_t(saved[second.sector * 256u]), 0xD2);
        // The listing may grow by the copy's name and the space after it, so the second save must
        // not have made another copy.
        EXPECT_EQ(dir.Listing().size(), listed.size() + BaseName(copy).size() + 1) << dir.Listing();
    }
}

TEST(DiscImage, BadImagesAreRefusedWithAReason)
{
    TempDir dir;
    // Junk that is the same in each run, and at 10 MB far larger than the 655,360 bytes of the
    // biggest disc here.
    std::string junk(10 * 1024 * 1024, '\0');
    for (size_t i = 0; i < junk.size(); i++)
        junk[i] = char(i * 2654435761u >> 13);
    std::string gzipped;
    {
        std::string whole = TempDir::Read(Gzip(dir, "whole.gz", TaggedImage(204800)));
        // Half of the file keeps the gzip header but cuts the data short, so the image is taken
        // for gzip and fails only while being unpacked.
        gzipped = whole.substr(0, whole.size() / 2);
    }
    struct Case {
        const char* name;
        // Makes the bad file in the folder and returns its path. The FIFO has no writer, so an
        // ordinary blocking open for reading would hang the test instead of failing. The zeros
        // that inflate to 10 MB make a small file, so the limit must hold for the unpacked size,
        // not the file's.
        std::function<std::string(const TempDir&)> make;
        const char* reason;
    } cases[] = {
        {"empty", [](const TempDir& d) { return d.Write("empty.ssd", ""); }, "empty"},
        {"one byte", [](const TempDir& d) { return d.Write("one.ssd", "x"); }, "too short"},
        {"adf of 1,000 bytes", [](const TempDir& d) { return d.Write("small.adf", TaggedImage(1000)); }, "too short"},
        {"truncated gzip", [&](const TempDir& d) { return d.Write("cut.ssd", gzipped); }, "gzip"},
        {"10 MB of junk", [&](const TempDir& d) { return d.Write("junk.adl", junk); }, "larger"},
        {"gzip inflating to 10 MB", [&](const TempDir& d) { return Gzip(d, "bomb.adl", std::string(10 << 20, '\0')); },
         "larger"},
        {"a folder", [](const TempDir& d) { ::mkdir((d / "folder.ssd").c_str(), 0755); return d / "folder.ssd"; },
         "folder"},
        {"a FIFO", [](const TempDir& d) { ::mkfifo((d / "pipe.ssd").c_str(), 0644); return d / "pipe.ssd"; },
         "not a regular file"},
        {"missing", [](const TempDir& d) { return d / "missing.ssd"; }, "no such file"},
        {"unknown kind", [](const TempDir& d) { return d.Write("disc.dat", TaggedImage(204800)); }, "not a disc image"},
        {"unreadable", [](const TempDir& d) {
             // The reason looked for leaves out the first letter, so "Permission" and "permission"
             // both match.
             std::string p = d.Write("locked.ssd", TaggedImage(2560));
             ::chmod(p.c_str(), 0);
             return p;
         }, "ermission"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "unreadable" && ::geteuid() == 0)
            continue;  // permissions do not stop root
        std::string path = c.make(dir);
        DiscImage disc;
        EXPECT_FALSE(disc.Open(path.c_str()));
        EXPECT_NE(disc.Error().find(c.reason), std::string::npos) << disc.Error();
        EXPECT_NE(disc.Error().find(path), std::string::npos) << disc.Error();
        SectorInfo info;
        // A disc whose Open failed can still be asked for a sector and must answer that there is
        // none.
        disc.NextSector(info);
        EXPECT_EQ(info.found, 0u);
    }
}
