// libFuzzer target for the UEF container and snapshot restore: the input is
// restored as a snapshot image (with no media files to find), then written
// to a file and opened for reading and writing; every chunk is loaded,
// applied to a machine as a state chunk, and read through every getter, and
// the cursor moves; a second walk loads each chunk only in part, which must
// give the start of the same data. Inputs of odd length also modify the first
// chunk, and the write-back is reopened and must list the same chunks with
// the same data; a file not read whole (a chunk past the limits) must be left
// exactly as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "FuzzMachine.h"
#include "machine/Snapshot.h"
#include "tape/TapeSource.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"

namespace {

using Image = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;

// The media a fuzzed snapshot names are never there.
class NoMediaFiles final : public SnapshotMediaAccess {
public:
    std::string Name(const std::string& path) override { return path; }
    bool Hash(const std::string&, uint64_t&) override { return false; }
    std::unique_ptr<TapeSource> OpenTape(const std::string&, std::string&) override { return nullptr; }
    bool OpenDisc(Plus3&, const std::string&, std::string&) override { return false; }
};

// Reads the chunk with each getter; returns its whole data.
std::vector<uint8_t> Exercise(UefChunk* chunk)
{
    uint32_t length = chunk->Length();
    chunk->Seek(0, 0);
    std::vector<uint8_t> data(length);
    if (length)
        Check(chunk->ReadBlock(data.data(), length) == length);
    Check(chunk->AtEnd() && chunk->GetByte() == -1);

    chunk->Seek(0, 0);
    while (!chunk->AtEnd())
        chunk->GetString();
    chunk->Seek(1, 0);
    while (!chunk->AtEnd()) {
        chunk->Get16();
        chunk->Get32();
        chunk->GetFloat();
    }
    Check(chunk->Seek(3, 2) <= int64_t(length));
    Check(chunk->Seek(-7, 1) <= int64_t(length));
    return data;
}

Image WalkAll(UefFile& file, bool modify)
{
    Image image;
    std::vector<std::vector<uint8_t>> everything;  // every chunk's data, in ring order
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    cursor->ClearWrapped();
    while (!cursor->Wrapped()) {
        UefChunk* chunk = cursor->Peek();
        Check(chunk != nullptr);
        if (modify && image.empty()) {
            chunk->Put16(0xA55A);
            chunk->PutFloat(-2.5);
        }
        FuzzMachine().ApplyStateChunk(chunk);
        std::vector<uint8_t> data = Exercise(chunk);
        everything.push_back(data);
        // The synthetic end entry is not part of the file written back.
        if (!chunk->IsEndEntry() || chunk->IsModified())
            image.emplace_back(chunk->Id(), std::move(data));
        cursor->SeekChunk(1, 1);
    }
    // In part: the first half of each chunk, as a state restore loads it,
    // which is the start of what the whole walk read.
    cursor->Reset();
    cursor->ClearWrapped();
    for (size_t i = 0; !cursor->Wrapped() && i < everything.size(); i++) {
        uint32_t half = cursor->Current()->Length() / 2;
        UefChunk* chunk = cursor->Peek(half);
        Check(chunk != nullptr);
        if (chunk->HasData() && !chunk->IsModified()) {
            std::vector<uint8_t> part = Exercise(chunk);
            Check(part.size() <= everything[i].size());
            Check(std::equal(part.begin(), part.end(), everything[i].begin()));
            if (chunk->IsPartial())
                Check(part.size() == half && chunk->PutByte(0) == -1);
        }
        cursor->SeekChunk(1, 1);
    }
    for (int group = 0; group < 3; group++) {
        cursor->Reset();
        cursor->ClearWrapped();
        while (cursor->FindGroup(uint8_t(group)) && !cursor->Wrapped())
            if (UefChunk* taken = cursor->Take())
                cursor->Release(taken);
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NoMediaFiles none;
    SnapshotLoad load = LoadSnapshot(FuzzMachine(), data, size, none);
    Check(load.damage.empty() || !load.restored);

    const std::string path = ScratchFolder("uef") + "/input.uef";
    if (!WriteInput(path, data, size))
        return 0;

    bool modify = size % 2 == 1;
    Image written;
    {
        UefFile file;
        if (!file.Open(path.c_str(), 0, "rw"))
            return 0;
        written = WalkAll(file, modify);
        if (!file.IsComplete()) {
            // Not read whole (a chunk past the limits): never written back.
            Check(!file.Close() || !modify);
            FILE* in = std::fopen(path.c_str(), "rb");
            std::vector<uint8_t> now(size + 1);
            size_t n = in ? std::fread(now.data(), 1, now.size(), in) : 0;
            if (in)
                std::fclose(in);
            Check(n == size && std::equal(data, data + size, now.begin()));
            return 0;
        }
        Check(file.Close());
    }
    if (modify) {
        UefFile again;
        Check(again.Open(path.c_str(), 0, "r"));
        Image reread = WalkAll(again, false);
        Check(reread == written);
    }
    return 0;
}
