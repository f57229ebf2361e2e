// libFuzzer target for the UEF container and snapshot restore: the input is
// written to a file and opened for reading and writing; every chunk is loaded,
// applied to a machine as a state chunk, and read through every getter, and
// the cursor moves. Inputs of odd length also modify the first chunk, and the
// write-back is reopened and must list the same chunks with the same data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cpu/Cpu.h"
#include "fixtures/PlainMemory.h"
#include "machine/Machine.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"

namespace {

using Image = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;

const std::string& ScratchPath()
{
    static std::string path = [] {
        char name[] = "/tmp/ombrix-uef-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    return path;
}

// One machine for the whole run; state chunks keep landing on it.
Machine& Target()
{
    static Machine* machine = [] {
        Machine* m = new Machine(Settings());
        Cpu& cpu = m->GetCpu();
        if (cpu.StoreSize() == 0)
            GivePlainMemory(cpu);  // no memory built by the Ula: plain RAM everywhere
        return m;
    }();
    return *machine;
}

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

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
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    cursor->ClearWrapped();
    while (!cursor->Wrapped()) {
        UefChunk* chunk = cursor->Peek();
        Check(chunk != nullptr);
        if (modify && image.empty()) {
            chunk->Put16(0xA55A);
            chunk->PutFloat(-2.5);
        }
        Target().ApplyStateChunk(chunk);
        std::vector<uint8_t> data = Exercise(chunk);
        // The synthetic end entry is not part of the file written back.
        if (!chunk->IsEndEntry() || chunk->IsModified())
            image.emplace_back(chunk->Id(), std::move(data));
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
    const std::string& path = ScratchPath();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    bool modify = size % 2 == 1;
    Image written;
    {
        UefFile file;
        if (!file.Open(path.c_str(), 0, "rw"))
            return 0;
        written = WalkAll(file, modify);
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
