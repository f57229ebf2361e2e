#pragma once
// A machine whose Display's frames the VideoOutput shows on the dummy video
// driver's surface, with
// helpers that stand in for the processor: they fill the gather target and
// queue register writes at chosen cycles of the frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "display/Display.h"
#include "fixtures/RecordingObserver.h"
#include "host/VideoOutput.h"
#include "machine/Machine.h"

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

constexpr Rgb BLACK{0, 0, 0}, WHITE{255, 255, 255}, RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255};

// Pixel (x, y) of an unlocked software surface of any depth, as RGB.
inline Rgb SurfacePixel(SDL_Surface* s, int x, int y)
{
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    uint32_t v = 0;
    for (int k = 0; k < s->format->BytesPerPixel; ++k)
        v |= uint32_t(p[k]) << (8 * k);
    Rgb c;
    SDL_GetRGB(v, s->format, &c.r, &c.g, &c.b);
    return c;
}

// The frame cycle of displayed line j, column c.
constexpr uint32_t Cycle(uint32_t line, uint32_t column) { return (56 + line) * 128 + column; }

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        machine = std::make_unique<Machine>(Settings());
        machine->SetObserver(&sink);
        display = &machine->GetDisplay();
        video = std::make_unique<VideoOutput>(*machine, Settings());
        // The first Run ends the frame the Attach began.
        step = display->Run(0, 0);
    }
    void TearDown() override
    {
        video.reset();
        machine.reset();
    }

    // Runs the Display to the end of the current frame, as the run loop does.
    void EndFrame(uint8_t skip = 0)
    {
        for (uint32_t done = 0; done < FRAME_CYCLES;) {
            uint32_t n = step;
            step = display->Run(n, skip);
            done += n;
        }
        frameTime += FRAME_CYCLES;
    }
    // The Display's time of cycle `cycle` of the frame in progress.
    uint32_t At(uint32_t cycle) const { return frameTime + cycle; }
    void WriteRegister(uint32_t address, uint32_t cycle, uint8_t value)
    {
        display->Write(address, At(cycle), value, 0);
    }
    // Every slot of every line shows byte b.
    void FillScreen(uint8_t b)
    {
        uint32_t* target = display->GatherTarget();
        for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
            target[k] = b * 0x01010101u;
    }
    void FillLine(uint32_t line, uint8_t b)
    {
        uint32_t* target = display->GatherTarget();
        for (uint32_t c = 0; c < 128; ++c)
            target[Cycle(line, c)] = b * 0x01010101u;
    }
    // Four-colour palette: C0 black, C2 red, C8 green, C10 blue.
    void FourColourPalette(uint32_t cycle = 0)
    {
        WriteRegister(0xFE08, cycle, 0x78);
        WriteRegister(0xFE09, cycle, 0x3D);
    }
    // Host pixel x of displayed line j (its first row).
    Rgb Pixel(int x, int line, int row = 0) const
    {
        SDL_Surface* s = video->Screen();
        return SurfacePixel(s, s->w / 2 - 320 + x, s->h / 2 - 256 + 2 * line + row);
    }
    RecordingObserver sink;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<VideoOutput> video;
    Display* display = nullptr;
    uint32_t frameTime = 0;  // the Display's time at the start of the frame in progress
    uint32_t step = 0;       // what the last Run asked for
};
