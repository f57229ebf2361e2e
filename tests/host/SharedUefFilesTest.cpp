#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "host/Host.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"
#include "uef/UefFixtures.h"

namespace {

Bytes TwoChunks()
{
    return UefBytes().Chunk(0x0100, {1, 2, 3}).Chunk(0x0110, {4, 5}).bytes;
}

}  // namespace

// The same path twice: two cursors on one file, which is closed (and written
// back) only when both are released.
TEST(SharedUefFiles, SamePathSharesOneFileUntilTheLastCursorCloses)
{
    TempDir dir;
    std::string path = dir / "shared.uef";
    ASSERT_TRUE(WritePlain(path, TwoChunks()));
    Host& host = GetHost();
    UefCursor* tape = host.OpenUef(path.c_str(), 0x000A);
    UefCursor* snapshot = host.OpenUef(path.c_str(), 0x000A);
    ASSERT_NE(tape, nullptr);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_NE(tape, snapshot);
    EXPECT_EQ(&tape->File(), &snapshot->File());

    UefChunk* chunk = tape->Peek();
    EXPECT_EQ(chunk, snapshot->Peek());
    EXPECT_EQ(chunk->PutByte(9), 1);  // opened for writing: "rw" came first
    host.CloseUef(tape);
    EXPECT_EQ(ReadRaw(path), TwoChunks());  // still open: nothing written yet
    EXPECT_EQ(snapshot->Peek()->GetByte(), 9);

    host.CloseUef(snapshot);
    EXPECT_EQ(ReadDecompressed(path), UefBytes().Chunk(0x0100, {9, 2, 3}).Chunk(0x0110, {4, 5}).bytes);

    // Reopened afresh after the last close.
    UefCursor* again = host.OpenUef(path.c_str(), 0x000A);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Peek()->GetByte(), 9);
    host.CloseUef(again);
}

TEST(SharedUefFiles, RefusalsGiveNoCursor)
{
    TempDir dir;
    Host& host = GetHost();
    EXPECT_EQ(host.OpenUef("", 0x000A), nullptr);
    EXPECT_EQ(host.OpenUef((dir / "missing.uef").c_str(), 0x000A), nullptr);
    ASSERT_TRUE(WritePlain(dir / "new.uef", UefBytes(11).bytes));
    EXPECT_EQ(host.OpenUef((dir / "new.uef").c_str(), 0x000A), nullptr);
    host.CloseUef(nullptr);

    // A read-only file still opens, for reading.
    std::string path = dir / "ro.uef";
    ASSERT_TRUE(WritePlain(path, TwoChunks()));
    chmod(path.c_str(), 0444);
    UefCursor* cursor = host.OpenUef(path.c_str(), 0x000A);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->Peek()->GetByte(), 1);
    host.CloseUef(cursor);
}

// The main thread and the run-loop thread open and close files at once.
TEST(SharedUefFiles, OpenAndCloseFromTwoThreads)
{
    TempDir dir;
    std::string shared = dir / "shared.uef";
    ASSERT_TRUE(WritePlain(shared, TwoChunks()));
    auto worker = [&](std::string own) {
        ASSERT_TRUE(WritePlain(own, TwoChunks()));
        for (int i = 0; i < 200; i++) {
            UefCursor* a = GetHost().OpenUef(shared.c_str(), 0x000A);
            UefCursor* b = GetHost().OpenUef(own.c_str(), 0x000A);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            GetHost().CloseUef(a);
            GetHost().CloseUef(b);
        }
    };
    std::thread first(worker, (dir / "one.uef"));
    std::thread second(worker, (dir / "two.uef"));
    first.join();
    second.join();
}
