/*
 * Checks, on real files in a temporary folder, that writing a whole file either replaces the
 * target completely or leaves it as it was, and that special files are written in place or
 * refused. Write sends the text through WriteFileAtomically; the tests then read the contents
 * back, take the type and mode from ModeOf, and compare the folder listing, where a leftover
 * temporary would show up. One test drives AtomicFile directly so that it can drop a write
 * halfway. The last test covers OpenRegularFile, which has to turn down a pipe without waiting on
 * it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "host/AtomicFile.h"
#include "host/RegularFile.h"
#include "support/TempDir.h"

namespace {

bool Write(const std::string& path, const std::string& text, std::string* error = nullptr)
{
    return WriteFileAtomically(path, text.data(), text.size(), error);
}

mode_t ModeOf(const std::string& path)
{
    // lstat does not follow a link, so a link reports itself and not its target. The zeroed struct
    // makes a missing path come back as mode 0, which matches no file type.
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode;
}

}  // namespace

TEST(AtomicFile, CreatesANewFileAndReplacesAnOldOneKeepingItsMode)
{
    TempDir dir;
    std::string file = dir / "out.bin";
    ASSERT_TRUE(Write(file, "first"));
    EXPECT_EQ(TempDir::Read(file), "first");
    // With the common umask 022 a new file would get 0644, so finding 0600 after the second write
    // shows that the mode was carried over.
    chmod(file.c_str(), 0600);
    ASSERT_TRUE(Write(file, "second"));
    EXPECT_EQ(TempDir::Read(file), "second");
    EXPECT_EQ(ModeOf(file) & 0777, 0600u);
    EXPECT_EQ(dir.Listing(), "out.bin ");
}

TEST(AtomicFile, ALinkStaysALinkAndItsTargetGetsTheContents)
{
    TempDir dir;
    std::string real = dir.Write("real.txt", "old");
    std::string link = dir / "link.txt";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(Write(link, "new"));
    EXPECT_TRUE(S_ISLNK(ModeOf(link)));
    EXPECT_EQ(TempDir::Read(real), "new");
}

TEST(AtomicFile, AnAbandonedWriteLeavesTheTargetAndNoTemporary)
{
    TempDir dir;
    std::string file = dir.Write("keep.txt", "precious");
    {
        // The block ends the object's life before the write is completed, so the four bytes must
        // vanish together with their temporary.
        AtomicFile out(file);
        ASSERT_TRUE(out.Open());
        ASSERT_EQ(write(out.Descriptor(), "junk", 4), 4);
    }
    EXPECT_EQ(TempDir::Read(file), "precious");
    EXPECT_EQ(dir.Listing(), "keep.txt ");
}

TEST(AtomicFile, StaleTemporariesOfAKilledRunGoAfterTheNextWrite)
{
    TempDir dir;
    std::string file = dir.Write("state.uef", "old");
    // A temporary is named after its target: a dot, the file name, then ".ombrix-tmp-" and six
    // characters. The one for other.uef must survive a write to state.uef.
    dir.Write(".state.uef.ombrix-tmp-AbC123", "half");
    dir.Write(".other.uef.ombrix-tmp-AbC123", "someone else's");
    // A run writing the same file right now holds its temporary locked.
    std::string live = dir.Write(".state.uef.ombrix-tmp-Live00", "being written");
    // An flock lock belongs to this opening of the file, so it also conflicts with an attempt made
    // by the same process through another descriptor. It has to stay open until the listing has
    // been checked.
    int holder = open(live.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    ASSERT_TRUE(Write(file, "new"));
    EXPECT_EQ(dir.Listing(), ".other.uef.ombrix-tmp-AbC123 .state.uef.ombrix-tmp-Live00 state.uef ");
    close(holder);
}

TEST(AtomicFile, ANewFileGetsTheUsualPermissionsLessTheUmask)
{
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test. A new file gets 0666 less 027, which is 0640.
    mode_t old = umask(027);
    bool written = Write(dir / "new.png", "x");
    umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(ModeOf(dir / "new.png") & 0777, 0640u);
}

TEST(AtomicFile, ReadOnlyFilesFoldersAndUnreadPipesAreRefusedAndKept)
{
    TempDir dir;
    std::string locked = dir.Write("locked.txt", "keep");
    chmod(locked.c_str(), 0444);
    std::string folder = dir / "folder";
    mkdir(folder.c_str(), 0755);
    std::string fifo = dir / "pipe";
    // Nobody reads this pipe, so a plain blocking open for writing would hang the test instead of
    // failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string dangling = dir / "dangling";
    ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);

    struct Case {
        std::string path;
        const char* says;
    } cases[] = {{locked, "write-protected"}, {folder, "folder"}, {fifo, "pipe"}, {dangling, "missing"}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Write(c.path, "new", &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_EQ(TempDir::Read(locked), "keep");
    EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_TRUE(S_ISLNK(ModeOf(dangling)));
    EXPECT_EQ(dir.Listing(), "dangling folder locked.txt pipe ");
}

TEST(AtomicFile, DevicesAndReadPipesAreWrittenInPlaceNeverReplaced)
{
    // As root, copies of /dev/null and /dev/full in the test's folder, so that
    // a fault cannot replace the real ones; otherwise the real ones are safe.
    TempDir dir;
    std::string null = dir / "null", full = dir / "full";
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        null = "/dev/null";
        full = "/dev/full";
    }
    ASSERT_TRUE(Write(null, "discarded"));
    EXPECT_TRUE(S_ISCHR(ModeOf(null)));
    std::string error;
    // Every write to /dev/full fails for lack of space, so this error can only come from writing
    // the data.
    EXPECT_FALSE(Write(full, std::string(4096, 'x'), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(S_ISCHR(ModeOf(full)));

    std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // O_NONBLOCK lets the reading end open before there is a writer. With a reader present the
    // pipe is accepted, and the seven bytes fit its buffer, so Write returns before anything is
    // read.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(Write(fifo, "through"));
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    close(reader);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

TEST(RegularFile, OnlyRegularFilesOpenAndAFifoNeverBlocks)
{
    TempDir dir;
    std::string file = dir.Write("tape.uef", "x");
    std::string fifo = dir / "f.uef";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int fd = OpenRegularFile(file.c_str());
    EXPECT_GE(fd, 0);
    close(fd);

    // The FIFO has no writer, so an ordinary open for reading would wait for ever; each case must
    // instead return -1 with a reason.
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {{fifo, "not a regular file"}, {dir.path, "folder"}, {dir / "none", "no such file"},
                 {"/dev/null", "not a regular file"}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(OpenRegularFile(c.path.c_str(), &error), -1) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}
