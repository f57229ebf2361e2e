// libFuzzer target for CSW tapes: the input (a CSW file, plain or gzip) is
// written to a file and opened. A tape that opens is played round its loop
// and a half (up to a limit): every pulse must last 1 cycle to one minute,
// levels alternate, the end is reported exactly at the wrap; then SetPosition
// to positions taken from the input must continue with the same pulses as the
// first play, and the classifier turns a stretch of the tape into events.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "tape/CswTape.h"

namespace {

constexpr uint64_t MAX_PLAYED = 60000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = ScratchFolder("csw") + "/tape.csw";
    if (!WriteInput(path, data, size))
        return 0;

    CswTape tape;
    if (!tape.Open(path.c_str())) {
        Check(!tape.Error().empty());
        Check(tape.NextPulse().level == TapePulse::GAP);
        return 0;
    }
    uint64_t count = tape.PulseCount();
    Check(count > 0 && tape.SampleRate() > 0);

    uint64_t played = std::min<uint64_t>(count + count / 2 + 1, MAX_PLAYED);
    std::vector<uint32_t> lengths;
    uint32_t level = tape.InitialPolarity();
    for (uint64_t i = 0; i < played; i++) {
        uint64_t before = tape.GetPosition();
        Check(before < count);
        TapePulse pulse = tape.NextPulse();
        Check(pulse.length >= 1 && pulse.length <= CswTape::MAX_PULSE_CYCLES);
        Check(pulse.level == (level ^ 1));
        level = pulse.level;
        bool wrapped = before == count - 1;
        Check(tape.GetPosition() == (wrapped ? 0 : before + 1));
        Check(tape.EndReached() == (i >= count - 1));
        if (wrapped)
            level = tape.InitialPolarity();
        if (i < count)
            lengths.push_back(pulse.length);
    }

    // Positions from the input's bytes, within what was recorded.
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        uint64_t position = (uint64_t(data[i]) | uint64_t(data[i + 1]) << 8 | uint64_t(data[i + 2]) << 16 |
                             uint64_t(data[i + 3]) << 24);
        tape.SetPosition(position);
        uint64_t at = position % count;
        Check(tape.GetPosition() == at);
        if (at < lengths.size()) {
            TapePulse pulse = tape.NextPulse();
            Check(pulse.length == lengths[at]);
            Check(pulse.level == (tape.InitialPolarity() ^ uint32_t(at % 2 == 0)));
        }
    }

    tape.SetPosition(0);
    for (int i = 0; i < 200; i++) {
        TapeEvent event = tape.NextEvent();
        Check(event.length > 0);
    }
    tape.Close();
    Check(tape.NextPulse().level == TapePulse::GAP);
    return 0;
}
