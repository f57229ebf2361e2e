// A 6502 program of our own drives the WD1770 as a disc filing system does
// (disc_driver.inc): on a DFS and an ADFS image made here it restores, seeks,
// reads a sector, writes the next one and reads that back, all by polling
// the status register; the image file then changes, by replacement. Killed
// with SIGKILL after its write, the program leaves the data in the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "disc/Plus3.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/ProgramRun.h"
#include "support/TaggedImage.h"

namespace {

constexpr uint16_t RESULTS = 0x70;
constexpr uint16_t DONE = 0x7F;
constexpr uint16_t READ_BUF = 0x0400;
constexpr uint16_t BACK_BUF = 0x0600;

// What the program writes: 255 - i at byte i.
std::string Written()
{
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[size_t(i)] = char(255 - i);
    return bytes;
}

struct Disc {
    const char* fixture;
    const char* name;
    uint32_t bytes;
    uint32_t readOffset;  // track, side and sector the program reads
};

constexpr Disc DFS = {"disc_dfs", "dfs.ssd", 204800, (2 * 10 + 3) * 256};
constexpr Disc ADFS = {"disc_adfs", "adfs.adl", 655360, ((1 * 2 + 1) * 16 + 2) * 256};

std::string Memory(MachineHarness& h, uint16_t address, size_t length)
{
    std::string bytes;
    for (size_t i = 0; i < length; ++i)
        bytes += char(h.Peek(uint16_t(address + i)));
    return bytes;
}

}  // namespace

TEST(DiscDriver, AFilingSystemsWayOfDrivingTheControllerReadsAndWritesBothKindsOfDisc)
{
    for (const Disc& d : {DFS, ADFS}) {
        SCOPED_TRACE(d.name);
        RomFolder roms;
        roms.AddStartUpRoms(d.fixture);
        TempDir dir;
        const std::string image = TaggedImage(d.bytes);
        std::string path = dir.Write(d.name, image);
        struct stat before {};
        ::stat(path.c_str(), &before);

        Settings settings;
        settings.Plus3 = true;
        settings.Autoload = false;
        settings.Drive1WriteProtect = false;
        MachineHarness h(settings, roms.path);
        ASSERT_TRUE(h.GetMachine().OpenMedia(path.c_str()));
        h.Reset();
        for (int frame = 0; frame < 500 && h.Peek(DONE) != 0xAA; ++frame)
            h.RunFrames(1);
        ASSERT_EQ(h.Peek(DONE), 0xAA);

        // Restore and seek: spun up, no seek error; the reads and the write:
        // nothing lost, found, not protected.
        EXPECT_EQ(h.Peek(RESULTS + 0) & 0x7D, 0x20);
        EXPECT_EQ(h.Peek(RESULTS + 1) & 0x7D, 0x20);
        for (int i = 2; i < 5; ++i)
            EXPECT_EQ(h.Peek(uint16_t(RESULTS + i)) & 0x5D, 0) << i;
        EXPECT_EQ(Memory(h, READ_BUF, 256), image.substr(d.readOffset, 256));
        EXPECT_EQ(Memory(h, BACK_BUF, 256), Written());

        // Saved a second after the write, with the machine still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        h.RunFrames(1);
        std::string saved = TempDir::Read(path);
        ASSERT_EQ(saved.size(), image.size());
        EXPECT_EQ(saved.substr(d.readOffset + 256, 256), Written());
        EXPECT_TRUE(saved.substr(0, d.readOffset + 256) == image.substr(0, d.readOffset + 256));
        EXPECT_TRUE(saved.substr(d.readOffset + 512) == image.substr(d.readOffset + 512));
        struct stat after {};
        ::stat(path.c_str(), &after);
        EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old
        EXPECT_EQ(dir.Listing(), std::string(d.name) + " ");
    }
}

TEST(DiscDriver, AWriteSurvivesKillingTheProgramSecondsLater)
{
    TempDir dir;
    RomFolder roms;
    roms.AddStartUpRoms(DFS.fixture);
    const std::string image = TaggedImage(DFS.bytes);
    std::string path = dir.Write(DFS.name, image);
    std::string config = dir.Write("ombrix.cfg", "Plus3 = true\nAutoload = false\nDrive1WriteProtect = false\n");

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(OMBRIX_BINARY, OMBRIX_BINARY, "--headless", "--realtime", "--config", config.c_str(),
                "--rom-path", roms.path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The program needs about two emulated seconds to spin up, seek and
    // write, then a quiet second before it saves: wait for the file to
    // change (a slow machine may take longer), let it run on a little, and
    // kill it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TempDir::Read(path) == image && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::string saved = TempDir::Read(path);
    ASSERT_EQ(saved.size(), image.size());
    EXPECT_EQ(saved.substr(DFS.readOffset + 256, 256), Written());
    EXPECT_TRUE(saved.substr(DFS.readOffset + 512) == image.substr(DFS.readOffset + 512));
}

namespace {

// The first process holding a lock on `path` (from /proc/locks), or false.
bool SomeoneLocks(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, ":%llu ", static_cast<unsigned long long>(st.st_ino));
    std::string locks = TempDir::Read("/proc/locks");
    return locks.find("FLOCK") != std::string::npos && locks.find(wanted) != std::string::npos;
}

}  // namespace

// Two runs of the program on one image: the second finds it in use, says so
// and gets it write-protected, so its write is refused and the first run's
// write is not undone by its exit; no conflict copy either.
TEST(DiscDriver, ASecondProgramOnTheSameImageGetsItWriteProtected)
{
    TempDir dir;
    RomFolder first, second;
    first.AddStartUpRoms(DFS.fixture);
    second.AddStartUpRoms("disc_dfs_track5");
    const std::string image = TaggedImage(DFS.bytes);
    std::string path = dir.Write(DFS.name, image);
    std::string config = dir.Write("ombrix.cfg", "Plus3 = true\nAutoload = false\nDrive1WriteProtect = false\n");
    const std::string listing = dir.Listing();

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(OMBRIX_BINARY, OMBRIX_BINARY, "--headless", "--realtime", "--frames", "200", "--config",
                config.c_str(), "--rom-path", first.path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the first holds the disc (not long after it starts), the second
    // runs through its write, unpaced, before the first has written.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!SomeoneLocks(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ProgramOutput other = RunOmbrixCapturing("--headless --frames 150 --config " + ShellQuote(config) +
                                             " --rom-path " + ShellQuote(second.path) + " " + ShellQuote(path));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(other.status, 0) << other.text;
    EXPECT_NE(other.text.find(path + " is in use by another program: inserted write-protected"), std::string::npos)
        << other.text;
    std::string saved = TempDir::Read(path);
    ASSERT_EQ(saved.size(), image.size());
    EXPECT_EQ(saved.substr(DFS.readOffset + 256, 256), Written());
    constexpr uint32_t OTHER = (5 * 10 + 7) * 256;  // what the second would write
    EXPECT_TRUE(saved.substr(OTHER, 256) == image.substr(OTHER, 256));
    EXPECT_EQ(dir.Listing(), listing);
}

// On a file system that refuses the image's growth (a file-size limit), the
// disc is not saved: the file stays whole, the user is told at once, the
// save is tried again (at exit, the last time) and the run exits with 1.
TEST(DiscDriver, ADiscThatCouldNotBeSavedFailsTheRunAndLeavesTheFileWhole)
{
    TempDir dir;
    RomFolder roms;
    roms.AddStartUpRoms(DFS.fixture);
    const std::string image = TaggedImage(DFS.bytes);
    std::string path = dir.Write(DFS.name, image);
    std::string config = dir.Write("ombrix.cfg", "Plus3 = true\nAutoload = false\nDrive1WriteProtect = false\n");
    const std::string listing = dir.Listing();
    // The write comes about two seconds in; the save a second later.
    ProgramOutput run = RunOmbrixCapturing("--headless --realtime --frames 170 --config " + ShellQuote(config) +
                                               " --rom-path " + ShellQuote(roms.path) + " " + ShellQuote(path),
                                           "prlimit --fsize=100000");
    EXPECT_EQ(run.status, 1) << run.text;
    const std::string failed = "unable to write the disc back to " + path;
    size_t firstTry = run.text.find(failed);
    ASSERT_NE(firstTry, std::string::npos) << run.text;
    EXPECT_NE(run.text.find("the changes stay in the emulated drive", firstTry), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("the changes are lost", firstTry), std::string::npos) << "tried again at exit: " << run.text;
    EXPECT_TRUE(TempDir::Read(path) == image);
    EXPECT_EQ(dir.Listing(), listing);

    // The same run without the limit saves the disc and exits with 0.
    ProgramOutput free = RunOmbrixCapturing("--headless --frames 170 --config " + ShellQuote(config) +
                                            " --rom-path " + ShellQuote(roms.path) + " " + ShellQuote(path));
    EXPECT_EQ(free.status, 0) << free.text;
    EXPECT_EQ(TempDir::Read(path).substr(DFS.readOffset + 256, 256), Written());
}
