// Costs of the keyboard scan (once per Ula Run) and of sound rendering (per
// sample, on the audio thread or, headless, on the run loop).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "ula/Keyboard.h"
#include "ula/SoundGenerator.h"
#include "ula/Ula.h"

namespace {

void KeyboardScan(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    Machine machine{Settings()};
    Keyboard keyboard;
    for (ElectronKey key : {ElectronKey::Shift, ElectronKey::A, ElectronKey::Digit2})
        keyboard.SetKey(key, true);
    uint32_t time = 0;
    for (auto _ : state) {
        time += FRAME_CYCLES / 2;
        keyboard.Scan(machine, &machine.GetUla(), time, false);
    }
}
BENCHMARK(KeyboardScan);

// One emulated frame of a changing tone: 50 register changes and a mark,
// rendered from the emulation side (625 samples).
void SoundFrame(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SoundGenerator sound;
    sound.RenderFromEmulation();
    sound.SetVolume(128);
    sound.OnOff(0, true);
    uint32_t time = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            sound.Divider(time + i * 700, static_cast<uint8_t>(i + 10));
        time += FRAME_CYCLES;
        sound.Run(time);
    }
    state.SetItemsProcessed(state.iterations() * 625);
}
BENCHMARK(SoundFrame);

// The audio callback on a steady tone: one 2048-sample buffer.
void FillBuffer(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SoundGenerator sound;
    sound.RenderFromEmulation();
    sound.SetVolume(128);
    sound.OnOff(0, true);
    sound.Divider(0, 30);
    std::vector<uint8_t> buffer(SoundGenerator::BUFFER_SAMPLES);
    for (auto _ : state) {
        sound.FillAudio(buffer.data(), static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * buffer.size());
}
BENCHMARK(FillBuffer);

}  // namespace

BENCHMARK_MAIN();
