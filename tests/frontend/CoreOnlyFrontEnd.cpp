// A second front end, of a few lines, on the emulation core alone: no SDL,
// no window, no host layer. It reads its files itself, boots the ROMs of a
// folder, inserts a tape it makes, types a line, runs a number of frames and
// writes the last frame's picture from the core's own buffer as a PPM file.
//
//   ombrix_core_frontend ROM_FOLDER TAPE_OUT PICTURE_OUT FRAMES TEXT
//
// tests/frontend/core_only.sh runs the desktop program on the same tape,
// line and frames and compares the two pictures.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/Display.h"
#include "display/FrameBuffer.h"
#include "machine/Clock.h"
#include "machine/Machine.h"
#include "machine/Media.h"
#include "machine/Settings.h"
#include "tape/TestTape.h"
#include "ula/Ula.h"

namespace {

// Files as this front end reads them: whole, read-only, ROM names taken from
// one folder. Nothing is ever written.
class ReadOnlyFiles final : public media::MediaFiles {
public:
    explicit ReadOnlyFiles(std::string romFolder) : roms(std::move(romFolder)) {}

    bool Read(const std::string& path, size_t limit, media::FileBytes& file) override
    {
        file = {};
        file.path = path;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            file.error = path + ": cannot be read";
            return false;
        }
        file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (file.bytes.size() > limit) {
            file.bytes.resize(limit);
            file.tooLarge = true;
        }
        return true;
    }
    bool Write(const std::string& path, const std::vector<uint8_t>&, std::string& error) override
    {
        error = path + ": this front end writes nothing";
        return false;
    }
    bool ReadRom(const std::string& name, size_t limit, media::FileBytes& file) override
    {
        const std::string prefix = "%ROMPATH%/";
        const std::string path = name.rfind(prefix, 0) == 0 ? roms + "/" + name.substr(prefix.size()) : name;
        return Read(path, limit, file);
    }
    std::string RomFolder() override { return roms; }
    bool ReadDisc(const std::string& path, size_t limit, media::FileBytes& file,
                  std::unique_ptr<media::DiscStore>& store) override
    {
        store.reset();
        return Read(path, limit, file);
    }

private:
    std::string roms;
};

bool WritePpm(const FrameBuffer& frame, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << FrameBuffer::WIDTH << " " << FrameBuffer::HEIGHT << "\n255\n";
    for (int y = 0; y < FrameBuffer::HEIGHT; ++y)
        for (int x = 0; x < FrameBuffer::WIDTH; ++x) {
            const FrameColour c = frame.Pixel(x, y);
            out.put(char(c.red)).put(char(c.green)).put(char(c.blue));
        }
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ROM_FOLDER TAPE_OUT PICTURE_OUT FRAMES TEXT\n", argv[0]);
        return 2;
    }
    const std::string romFolder = argv[1], tapePath = argv[2], picturePath = argv[3], text = argv[5];
    const int frames = std::atoi(argv[4]);

    // The tape: one BASIC program, as the cassette filing system records it.
    testtape::File program{"HELLO", 0x0E00, 0x8023, testtape::BasicProgram(20)};
    const testtape::Bytes tape = testtape::UefImage(testtape::TapeChunks({program}));
    testtape::WriteBytes(tapePath, tape);

    ReadOnlyFiles files(romFolder);
    media::SetDefaultFiles(&files);
    VirtualClock clock;
    Settings settings;
    Machine machine(settings);
    machine.SetClock(&clock);
    machine.Reset();
    machine.GetDisplay().SetDrawEveryFrame(true);
    if (!machine.OpenMedia(std::make_shared<const std::vector<uint8_t>>(tape), tapePath)) {
        std::fprintf(stderr, "the tape was refused: %s\n", machine.MediaError().c_str());
        return 1;
    }
    Ula& ula = machine.GetUla();
    ula.BeginKeySequence();
    ula.WaitForStartUp();
    ula.TypeText(text.c_str());
    machine.RunFrames(uint64_t(frames));
    return WritePpm(machine.GetDisplay().Frame(), picturePath) ? 0 : 1;
}
