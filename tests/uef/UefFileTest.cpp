#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <memory>

#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"
#include "uef/UefFixtures.h"

namespace {

struct ChunkImage {
    uint16_t id;
    Bytes data;
    bool operator==(const ChunkImage&) const = default;
};

// Every chunk of the file in ring order, with its loaded data.
std::vector<ChunkImage> Walk(UefFile& file)
{
    std::vector<ChunkImage> ring;
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    cursor->ClearWrapped();
    while (!cursor->Wrapped()) {
        UefChunk* chunk = cursor->Peek();
        Bytes data(chunk->Length());
        if (!data.empty()) {
            EXPECT_EQ(chunk->ReadBlock(data.data(), uint32_t(data.size())), data.size());
        }
        ring.push_back({chunk->Id(), data});
        cursor->SeekChunk(1, 1);
    }
    return ring;
}

Bytes Sample()
{
    return UefBytes()
        .Chunk(0x0100, {'a', 'b', 'c'})
        .Chunk(0x0110, {0x34, 0x12})
        .Chunk(0x0000, {})
        .Chunk(0x0100, {1, 2, 3, 4, 5})
        .bytes;
}

time_t ModificationTime(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mtime;
}

void Backdate(const std::string& path)
{
    struct utimbuf times {1000000000, 1000000000};
    utime(path.c_str(), &times);
}

}  // namespace

TEST(UefFile, PlainAndGzipGiveTheSameRing)
{
    TempDir dir;
    ASSERT_TRUE(WritePlain(dir / "plain.uef", Sample()));
    ASSERT_TRUE(WriteGzip(dir / "packed.uef", Sample()));
    UefFile plain, packed;
    ASSERT_TRUE(plain.Open((dir / "plain.uef").c_str(), 0x000A, "r"));
    ASSERT_TRUE(packed.Open((dir / "packed.uef").c_str(), 0x000A, "r"));
    std::vector<ChunkImage> expected = {
        {0x0100, {'a', 'b', 'c'}}, {0x0110, {0x34, 0x12}}, {0x0000, {}},
        {0x0100, {1, 2, 3, 4, 5}}, {0xFFFF, {}}};
    EXPECT_EQ(Walk(plain), expected);
    EXPECT_EQ(Walk(packed), expected);
    // Reading a chunk again after its data was dropped seeks back in the
    // shared reader, also backwards through the compressed stream.
    EXPECT_EQ(Walk(packed), expected);
}

TEST(UefFile, RefusesWrongMagicAndShortHeaders)
{
    TempDir dir;
    Bytes bad = UefBytes().bytes;
    bad[9] = 1;
    Bytes header = UefBytes().bytes;
    Bytes cases[] = {bad, Bytes(header.begin(), header.begin() + 11), Bytes{}};
    for (const Bytes& bytes : cases) {
        ASSERT_TRUE(WritePlain(dir / "bad.uef", bytes));
        UefFile file;
        EXPECT_FALSE(file.Open((dir / "bad.uef").c_str(), 0, "r")) << bytes.size() << " bytes";
        EXPECT_FALSE(file.IsOpen());
    }
    UefFile file;
    EXPECT_FALSE(file.Open((dir / "missing.uef").c_str(), 0, "r"));
    EXPECT_FALSE(file.Open((dir / "bad.uef").c_str(), 0, "rx"));
}

TEST(UefFile, VersionRules)
{
    struct Case {
        uint8_t minor, major;
        uint16_t requested;
        bool opens;
    } cases[] = {
        {10, 0, 0x000A, true},  {3, 0, 0x000A, true}, {11, 0, 0x000A, false},
        {0, 1, 0x000A, false},  {0, 1, 0, true},      {11, 0, 0, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ASSERT_TRUE(WritePlain(dir / "v.uef", UefBytes(c.minor, c.major).bytes));
        UefFile file;
        EXPECT_EQ(file.Open((dir / "v.uef").c_str(), c.requested, "r"), c.opens)
            << int(c.major) << "." << int(c.minor) << " asked " << c.requested;
        if (c.opens) {
            uint16_t version = uint16_t(c.major << 8 | c.minor);
            EXPECT_EQ(file.FileVersion(), version);
            EXPECT_EQ(file.RequestedVersion(), c.requested ? c.requested : version);
        }
    }
}

TEST(UefFile, HeaderOnlyFileHasJustTheEndEntry)
{
    TempDir dir;
    ASSERT_TRUE(WritePlain(dir / "empty.uef", UefBytes().Raw({0x01, 0x00, 0x05}).bytes));
    UefFile file;
    ASSERT_TRUE(file.Open((dir / "empty.uef").c_str(), 0x000A, "r"));
    std::vector<ChunkImage> expected = {{0xFFFF, {}}};
    EXPECT_EQ(Walk(file), expected);
}

// A header may claim more data than the file holds, up to 4 GiB. The chunk is
// listed, holds what is there once loaded, and no buffer of the claimed size
// is ever made.
TEST(UefFile, ChunkClaimingMoreThanTheFileHolds)
{
    TempDir dir;
    Bytes bytes = UefBytes().Chunk(0x0100, {9}).Header(0x0102, 0xFFFFFFFF).Raw({1, 2, 3, 4}).bytes;
    ASSERT_TRUE(WritePlain(dir / "plain.uef", bytes));
    ASSERT_TRUE(WriteGzip(dir / "packed.uef", bytes));
    for (const char* name : {"plain.uef", "packed.uef"}) {
        UefFile file;
        ASSERT_TRUE(file.Open((dir / name).c_str(), 0x000A, "r")) << name;
        std::unique_ptr<UefCursor> cursor(file.NewCursor());
        ASSERT_TRUE(cursor->FindId(0x0102, 0));
        UefChunk* chunk = cursor->Peek();
        ASSERT_TRUE(chunk->HasData());
        EXPECT_LE(chunk->Capacity(), 65536u);
        EXPECT_EQ(chunk->Length(), 4u);
        EXPECT_EQ(chunk->Get32(), 0x04030201u);
        EXPECT_EQ(chunk->GetByte(), -1);
        EXPECT_TRUE(chunk->AtEnd());
        EXPECT_EQ(chunk->Seek(10, 0), 4);
        std::vector<ChunkImage> expected = {{0x0100, {9}}, {0x0102, {1, 2, 3, 4}}, {0xFFFF, {}}};
        EXPECT_EQ(Walk(file), expected) << name;
    }
}

// A file may hold UEF_MAX_CHUNKS chunks; one more and it is refused, with
// the limit in the reason.
TEST(UefFile, AFileWithMoreChunksThanTheLimitIsRefusedSayingSo)
{
    TempDir dir;
    for (uint32_t chunks : {UEF_MAX_CHUNKS, UEF_MAX_CHUNKS + 1}) {
        SCOPED_TRACE(chunks);
        UefBytes many;
        for (uint32_t i = 0; i < chunks; i++)
            many.Chunk(0x0100, {});
        std::string path = dir / "many.uef";
        ASSERT_TRUE(WritePlain(path, many.bytes));
        UefFile file;
        const bool opens = chunks == UEF_MAX_CHUNKS;
        EXPECT_EQ(file.Open(path.c_str(), 0x000A, "r"), opens);
        EXPECT_EQ(file.Error(), opens ? "" : path + ": holds more than the 262144 chunks a UEF file may hold");
    }
}

// A small compressed file whose chunk inflates past the 16 MB a chunk may
// hold, or whose chunks together pass 256 MB: the list stops there with a
// message, nothing of that size is allocated, and the file, which was not
// read whole, is never written back.
TEST(UefFile, ChunksPastTheLimitsEndTheListAndBlockWriteBack)
{
    TempDir dir;
    Bytes big(UEF_MAX_CHUNK_BYTES + 1, 0);
    UefBytes oneHuge;
    oneHuge.Chunk(0x0001, {7}).Chunk(0x0100, big).Chunk(0x0002, {8});
    UefBytes manyLarge;
    manyLarge.Chunk(0x0001, {7});
    Bytes large(UEF_MAX_CHUNK_BYTES, 0);
    for (int i = 0; i < 17; i++)
        manyLarge.Chunk(0x0100, large);
    big = large = {};
    struct Case {
        const char* name;
        Bytes bytes;
        size_t listed;  // chunks before the end entry
    } cases[] = {{"one chunk over 16 MB", std::move(oneHuge.bytes), 1},
                 {"over 256 MB in all", std::move(manyLarge.bytes), 16}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / "bomb.uef";
        ASSERT_TRUE(WriteGzip(path, c.bytes));
        c.bytes = {};
        Bytes before = ReadRaw(path);
        UefFile file;
        ASSERT_TRUE(file.Open(path.c_str(), 0x000A, "rw"));
        std::unique_ptr<UefCursor> cursor(file.NewCursor());
        size_t count = 0;
        cursor->ClearWrapped();
        while (!cursor->Wrapped()) {
            EXPECT_LE(cursor->Current()->Length(), UEF_MAX_CHUNK_BYTES);
            count += !cursor->Current()->IsEndEntry();
            cursor->SeekChunk(1, 1);
        }
        EXPECT_EQ(count, c.listed);
        cursor->Reset();
        ASSERT_EQ(cursor->Current()->Id(), 0x0001);
        cursor->Peek()->PutByte(9);
        cursor.reset();
        EXPECT_FALSE(file.Close());
        EXPECT_NE(file.Error().find("not read whole"), std::string::npos) << file.Error();
        EXPECT_EQ(ReadRaw(path), before);
    }
}

// A holder may ask for only the first bytes of a chunk: Length reads as what
// was loaded and the chunk cannot be written; a later holder wanting all of
// it gets all of it, and so does a write-back.
TEST(UefChunk, LoadedInPartOnlyAsFarAsAsked)
{
    TempDir dir;
    Bytes hundred(100);
    for (size_t i = 0; i < hundred.size(); i++)
        hundred[i] = uint8_t(i);
    std::string path = dir / "p.uef";
    ASSERT_TRUE(WriteGzip(path, UefBytes().Chunk(0x0410, hundred).Chunk(0x0001, {1}).bytes));
    {
        UefFile file;
        ASSERT_TRUE(file.Open(path.c_str(), 0x000A, "rw"));
        std::unique_ptr<UefCursor> cursor(file.NewCursor());
        UefChunk* chunk = cursor->Peek(10);
        EXPECT_TRUE(chunk->IsPartial());
        EXPECT_EQ(chunk->Length(), 10u);
        EXPECT_LE(chunk->Capacity(), 10u);
        EXPECT_EQ(chunk->PutByte(0), -1);
        EXPECT_EQ(chunk->Seek(0, 2), 10);
        UefChunk* whole = cursor->Take();  // a second holder, wanting it all
        whole->Lock(file);
        EXPECT_FALSE(whole->IsPartial());
        EXPECT_EQ(whole->Length(), 100u);
        whole->Unlock();
        cursor->Release(whole);
        cursor->Reset();
        cursor->Peek(3);
        cursor->SeekChunk(1, 1);
        cursor->Peek()->PutByte(2);  // something to write back
        cursor.reset();
        ASSERT_TRUE(file.Close()) << file.Error();
    }
    UefFile again;
    ASSERT_TRUE(again.Open(path.c_str(), 0x000A, "r"));
    std::vector<ChunkImage> expected = {{0x0410, hundred}, {0x0001, {2}}, {0xFFFF, {}}};
    EXPECT_EQ(Walk(again), expected);
}

TEST(UefChunk, SeekClampsAndReadsStopAtTheEnd)
{
    TempDir dir;
    Bytes bytes = UefBytes()
                      .Chunk(0x0001, {'x', 'y', 'z'})
                      .Chunk(0x0002, {'h', 'i', 0, 'n', 'o'})
                      .Chunk(0x0003, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
                                      0x00, 0x00, 0x80, 0xBF})
                      .bytes;
    ASSERT_TRUE(WritePlain(dir / "r.uef", bytes));
    UefFile file;
    ASSERT_TRUE(file.Open((dir / "r.uef").c_str(), 0x000A, "r"));
    std::unique_ptr<UefCursor> cursor(file.NewCursor());

    UefChunk* chunk = cursor->Peek();
    EXPECT_EQ(chunk->Seek(5, 2), 3);
    EXPECT_EQ(chunk->Seek(10, 0), 3);
    EXPECT_EQ(chunk->Seek(-1, 1), 2);
    EXPECT_EQ(chunk->Seek(1, 7), 2);  // unknown whence: unmoved
    EXPECT_EQ(chunk->Get16(), 0xFF7A);  // 'z', then a missing byte as 0xFF
    EXPECT_EQ(chunk->Get16(), 0xFFFF);
    EXPECT_EQ(chunk->Seek(0, 0), 0);
    char block[8] = {};
    EXPECT_EQ(chunk->ReadBlock(block, 8), 3u);
    EXPECT_EQ(chunk->ReadBlock(block, 8), 0u);

    cursor->SeekChunk(1, 1);
    chunk = cursor->Peek();
    EXPECT_EQ(chunk->GetString(), "hi");
    EXPECT_EQ(chunk->GetString(), "no");  // no terminator: the rest of the chunk
    EXPECT_TRUE(chunk->AtEnd());
    EXPECT_EQ(chunk->GetString(), "");

    cursor->SeekChunk(1, 1);
    chunk = cursor->Peek();
    EXPECT_EQ(chunk->GetFloat(), 1.0);
    EXPECT_EQ(chunk->GetFloat(), 2.0);
    EXPECT_EQ(chunk->GetFloat(), -1.0);
    // Read-only chunks refuse writes.
    EXPECT_EQ(chunk->PutByte(1), -1);
    EXPECT_FALSE(chunk->IsModified());
}

TEST(UefChunk, WritingGrowsInPagesAndEncodesFloats)
{
    TempDir dir;
    UefFile file;
    ASSERT_TRUE(file.Open((dir / "new.uef").c_str(), 0x000A, "w"));
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    UefChunk* chunk = cursor->Peek();
    ASSERT_EQ(chunk->Capacity(), 256u);
    Bytes fill(255, 0xAA);
    EXPECT_EQ(chunk->PutBlock(fill.data(), 255), 255);
    EXPECT_EQ(chunk->Capacity(), 256u);
    EXPECT_EQ(chunk->PutByte(0x55), 1);
    EXPECT_EQ(chunk->Capacity(), 512u);
    EXPECT_EQ(chunk->Length(), 256u);

    EXPECT_EQ(chunk->PutFloat(1.0), 4);
    EXPECT_EQ(chunk->Put16(0x1234), 2);
    EXPECT_EQ(chunk->Seek(256, 0), 256);
    uint8_t written[6];
    ASSERT_EQ(chunk->ReadBlock(written, 6), 6u);
    EXPECT_EQ(Bytes(written, written + 6), (Bytes{0x00, 0x00, 0x80, 0x3F, 0x34, 0x12}));

    // Writing appends here, so the value just written starts 4 bytes
    // before the end.
    for (double value : {-1.0, 0.5, 3.25, -1234.5, 6.103515625e-05}) {
        ASSERT_EQ(chunk->PutFloat(value), 4);
        chunk->Seek(4, 2);
        EXPECT_EQ(chunk->GetFloat(), value);
    }
    EXPECT_EQ(chunk->PutFloat(0.0), 4);
    chunk->Seek(4, 2);
    EXPECT_EQ(chunk->Get32(), 0u);
    EXPECT_TRUE(chunk->IsModified());
}

TEST(UefCursor, OneChunkRingWrapsOntoItself)
{
    TempDir dir;
    UefFile file;
    ASSERT_TRUE(file.Open((dir / "one.uef").c_str(), 0x000A, "w"));
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    UefChunk* only = cursor->Peek();
    EXPECT_FALSE(cursor->Wrapped());
    EXPECT_TRUE(cursor->SeekChunk(1, 1));
    EXPECT_TRUE(cursor->Wrapped());
    EXPECT_EQ(cursor->Peek(), only);
    EXPECT_EQ(cursor->Index(), 0u);
    cursor->ClearWrapped();
    EXPECT_FALSE(cursor->Wrapped());
    EXPECT_FALSE(cursor->SeekChunk(-1, 1));
}

TEST(UefCursor, SeekChunkFromEachEnd)
{
    TempDir dir;
    ASSERT_TRUE(WritePlain(dir / "s.uef", Sample()));
    UefFile file;
    ASSERT_TRUE(file.Open((dir / "s.uef").c_str(), 0x000A, "r"));
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    ASSERT_TRUE(cursor->SeekChunk(3, 0));
    EXPECT_EQ(cursor->Index(), 3u);
    ASSERT_TRUE(cursor->SeekChunk(0, 2));
    EXPECT_EQ(cursor->Peek()->Id(), 0xFFFF);
    EXPECT_FALSE(cursor->Wrapped());
    ASSERT_TRUE(cursor->SeekChunk(5, 2));  // five steps back from the last: the last again
    EXPECT_EQ(cursor->Index(), 4u);
    EXPECT_TRUE(cursor->Wrapped());
}

TEST(UefCursor, FindGroupRightAfterResetThenOnwards)
{
    TempDir dir;
    struct Case {
        Bytes file;
        uint32_t second;  // index after the second FindGroup(1)
        bool found;
    } cases[] = {
        {UefBytes().Chunk(0x0100, {}).Chunk(0x0000, {}).Chunk(0x0110, {}).bytes, 2, true},
        {UefBytes().Chunk(0x0100, {}).Chunk(0x0000, {}).bytes, 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WritePlain(dir / "g.uef", c.file));
        UefFile file;
        ASSERT_TRUE(file.Open((dir / "g.uef").c_str(), 0x000A, "r"));
        std::unique_ptr<UefCursor> cursor(file.NewCursor());
        cursor->Reset();
        ASSERT_TRUE(cursor->FindGroup(1));
        EXPECT_EQ(cursor->Index(), 0u);
        EXPECT_EQ(cursor->FindGroup(1), c.found);
        EXPECT_EQ(cursor->Index(), c.second);
        EXPECT_FALSE(cursor->FindId(0x0200, 0));
        EXPECT_EQ(cursor->Index(), c.second);
    }
}

// Two cursors on one file share its chunks: each holds its own lock, and
// one moving on never drops data the other is reading.
TEST(UefCursor, HoldersCountedPerCursor)
{
    TempDir dir;
    ASSERT_TRUE(WritePlain(dir / "s.uef", Sample()));
    UefFile file;
    ASSERT_TRUE(file.Open((dir / "s.uef").c_str(), 0x000A, "r"));
    std::unique_ptr<UefCursor> tape(file.NewCursor());
    std::unique_ptr<UefCursor> snapshot(file.NewCursor());
    UefChunk* first = tape->Peek();
    EXPECT_EQ(first->Users(), 1u);
    snapshot->SeekChunk(1, 1);  // never peeked at the first chunk
    EXPECT_EQ(first->Users(), 1u);
    snapshot->Reset();
    snapshot->Peek();
    EXPECT_EQ(first->Users(), 2u);
    snapshot->Reset();
    EXPECT_EQ(first->Users(), 1u);
    EXPECT_EQ(first->GetByte(), 'a');

    UefChunk* taken = snapshot->Take();
    EXPECT_EQ(taken->Users(), 2u);
    snapshot->SeekChunk(1, 1);  // the taker keeps it
    EXPECT_EQ(taken->Users(), 2u);
    snapshot->Release(taken);
    tape->SeekChunk(1, 1);
    EXPECT_EQ(first->Users(), 0u);
    EXPECT_FALSE(first->HasData());
}

TEST(UefFile, WriteOnlyFileBecomesHeaderAndOneEmptyChunk)
{
    TempDir dir;
    UefFile file;
    ASSERT_TRUE(file.Open((dir / "new.uef").c_str(), 0x000A, "w"));
    EXPECT_TRUE(file.Close());
    Bytes raw = ReadRaw(dir / "new.uef");
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(raw[0], 0x1F);  // gzip
    EXPECT_EQ(raw[1], 0x8B);
    EXPECT_EQ(ReadDecompressed(dir / "new.uef"), UefBytes().Chunk(0x0000, {}).bytes);
    EXPECT_EQ(dir.Listing(), "new.uef ");

    // Chunks added to a file being built follow the first one; a file only
    // read takes none.
    ASSERT_TRUE(file.Open((dir / "built.uef").c_str(), 0x000A, "w"));
    UefChunk* added = file.AddChunk(0x0410);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->PutByte(7), 1);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadDecompressed(dir / "built.uef"), UefBytes().Chunk(0x0000, {}).Chunk(0x0410, {7}).bytes);
    ASSERT_TRUE(file.Open((dir / "built.uef").c_str(), 0x000A, "r"));
    EXPECT_EQ(file.AddChunk(0x0400), nullptr);
}

TEST(UefFile, UnmodifiedFileIsNotRewritten)
{
    TempDir dir;
    std::string path = dir / "s.uef";
    ASSERT_TRUE(WritePlain(path, Sample()));
    Backdate(path);
    UefFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x000A, "rw"));
    Walk(file);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ModificationTime(path), 1000000000);
    EXPECT_EQ(ReadRaw(path), Sample());
    EXPECT_EQ(dir.Listing(), "s.uef ");
}

// A modified file is written back whole: chunks never loaded are copied from
// the original, the modified one carries its new data, the end entry is not
// added as a chunk, and nothing else is left in the folder.
TEST(UefFile, WriteBackKeepsEveryChunk)
{
    TempDir dir;
    std::string path = dir / "s.uef";
    ASSERT_TRUE(WriteGzip(path, Sample()));
    chmod(path.c_str(), 0640);
    {
        UefFile file;
        ASSERT_TRUE(file.Open(path.c_str(), 0x000A, "rw"));
        std::unique_ptr<UefCursor> cursor(file.NewCursor());
        ASSERT_TRUE(cursor->SeekChunk(1, 0));
        UefChunk* chunk = cursor->Peek();
        EXPECT_EQ(chunk->Put16(0xBEEF), 2);
        EXPECT_EQ(chunk->PutByte(0x77), 1);
        cursor.reset();
        EXPECT_TRUE(chunk->HasData());  // modified data stays until Close
        EXPECT_TRUE(file.Close());
    }
    Bytes expected = UefBytes()
                         .Chunk(0x0100, {'a', 'b', 'c'})
                         .Chunk(0x0110, {0xEF, 0xBE, 0x77})
                         .Chunk(0x0000, {})
                         .Chunk(0x0100, {1, 2, 3, 4, 5})
                         .bytes;
    EXPECT_EQ(ReadDecompressed(path), expected);
    EXPECT_EQ(dir.Listing(), "s.uef ");
    struct stat status {};
    stat(path.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// The file literally named like the old fixed temporary is written back
// without overwriting itself half-way.
TEST(UefFile, FileNamedLikeTheTemporaryIsWrittenBackSafely)
{
    TempDir dir;
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_TRUE(WritePlain("_____tmp.uef", Sample()));
    {
        UefFile file;
        ASSERT_TRUE(file.Open("_____tmp.uef", 0x000A, "rw"));
        std::unique_ptr<UefCursor> cursor(file.NewCursor());
        ASSERT_TRUE(cursor->SeekChunk(3, 0));
        EXPECT_EQ(cursor->Peek()->PutByte(9), 1);
        cursor.reset();
        EXPECT_TRUE(file.Close());
    }
    Bytes expected = UefBytes()
                         .Chunk(0x0100, {'a', 'b', 'c'})
                         .Chunk(0x0110, {0x34, 0x12})
                         .Chunk(0x0000, {})
                         .Chunk(0x0100, {9, 2, 3, 4, 5})
                         .bytes;
    EXPECT_EQ(ReadDecompressed("_____tmp.uef"), expected);
    EXPECT_EQ(dir.Listing(), "_____tmp.uef ");
    ASSERT_EQ(chdir(saved), 0);
    free(saved);
}

// A write-back that can't complete leaves no temporary file behind, and the
// target as it was.
TEST(UefFile, FailedWriteBackLeavesNoTemporary)
{
    TempDir dir;
    std::string path = dir / "gone.uef";
    ASSERT_TRUE(WritePlain(path, Sample()));
    UefFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0x000A, "rw"));
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    EXPECT_EQ(cursor->Peek()->PutByte(1), 1);
    cursor.reset();
    // Something that can't be replaced took the file's place.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(dir.Listing(), "gone.uef ");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    rmdir(path.c_str());

    if (geteuid() != 0) {  // permissions don't stop root
        ASSERT_TRUE(WritePlain(path, Sample()));
        ASSERT_TRUE(file.Open(path.c_str(), 0x000A, "rw"));
        cursor.reset(file.NewCursor());
        EXPECT_EQ(cursor->Peek()->PutByte(1), 1);
        cursor.reset();
        chmod(dir.path.c_str(), 0500);
        EXPECT_FALSE(file.Close());
        chmod(dir.path.c_str(), 0700);
        EXPECT_EQ(ReadRaw(path), Sample());
        EXPECT_EQ(dir.Listing(), "gone.uef ");
    }
}
