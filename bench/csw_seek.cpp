// Costs of a long CSW tape: opening it (inflating and indexing the pulse
// data) and SetPosition to any pulse through the pulse index, on a tape of
// ten million pulses (about 50 minutes at 44,100 samples per second).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tape/CswTape.h"
#include "tape/CswWriter.h"

namespace {

constexpr uint32_t PULSES = 10000000;

const std::string& LongTape()
{
    static std::string path = [] {
        char folder[] = "/tmp/ombrix-csw-bench-XXXXXX";
        std::string file = std::string(mkdtemp(folder) ? folder : "/tmp") + "/long.csw";
        CswWriter csw(44100);
        for (uint32_t i = 0; i < PULSES; i++)
            csw.Pulse(i % 5000 == 0 ? 20000 : (i / 4 % 3 ? 9 : 18));
        csw.Write(file, CswWriter::CSW_2_ZRLE);
        return file;
    }();
    return path;
}

void OpenLongTape(benchmark::State& state)
{
    for (auto _ : state) {
        CswTape tape;
        benchmark::DoNotOptimize(tape.Open(LongTape().c_str()));
    }
}
BENCHMARK(OpenLongTape)->Unit(benchmark::kMillisecond);

void SetPositionAnywhere(benchmark::State& state)
{
    CswTape tape;
    tape.Open(LongTape().c_str());
    uint64_t position = 12345;
    for (auto _ : state) {
        position = (position * 6364136223846793005ull + 1442695040888963407ull) >> 1;
        tape.SetPosition(position);
        benchmark::DoNotOptimize(tape.NextPulse());
    }
}
BENCHMARK(SetPositionAnywhere)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
