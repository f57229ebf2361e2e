#include "ula/SoundGenerator.h"

#include <algorithm>
#include <cstring>

#include "machine/Messages.h"

namespace {

constexpr uint32_t RING_MASK = SoundGenerator::RING_SIZE - 1;
static_assert((SoundGenerator::RING_SIZE & RING_MASK) == 0, "the ring size is a power of two");

// A time stamp this far "after" its predecessor is really before it.
constexpr uint32_t BACKWARDS = 0x80000000u;

}  // namespace

SoundGenerator::SoundGenerator() = default;

SoundGenerator::~SoundGenerator() = default;

void SoundGenerator::SetRate(uint32_t rate)
{
    freq = rate;
    numerator = 2048000000u / rate;
}

void SoundGenerator::AttachPlayer(uint32_t rate)
{
    SetRate(rate > 0 ? rate : REQUESTED_RATE);
    playing = true;
}

void SoundGenerator::DetachPlayer() { playing = false; }

// ---- Emulation side --------------------------------------------------------

void SoundGenerator::SetVolume(int32_t volume)
{
    std::lock_guard<std::mutex> lock(mutex);
    amplitude = static_cast<uint8_t>(volume);
    bias = static_cast<uint8_t>(0x80 - ((amplitude + 1) >> 1));
}

void SoundGenerator::Mute()
{
    std::lock_guard<std::mutex> lock(mutex);
    muted = true;
}

void SoundGenerator::Unmute()
{
    std::lock_guard<std::mutex> lock(mutex);
    muted = false;
}

void SoundGenerator::Divider(uint32_t time, uint8_t value) { Queue(SOUND_DIVIDER, value, time); }

void SoundGenerator::OnOff(uint32_t time, bool on) { Queue(on ? SOUND_ON : SOUND_OFF, 0, time); }

void SoundGenerator::Queue(uint32_t kind, uint8_t value, uint32_t time)
{
    SoundEvent& e = ring[writeIndex.load(std::memory_order_relaxed)];
    e.kind = kind;
    e.value = value;
    StampSoundEvent(time);
}

void SoundGenerator::StampSoundEvent(uint32_t t)
{
    uint32_t w = writeIndex.load(std::memory_order_relaxed);
    SoundEvent& e = ring[w];
    const SoundEvent& p = ring[(w - 1) & RING_MASK];
    if (t - p.time >= BACKWARDS)
        t = p.time;  // out of order: counts as simultaneous, the clock never runs back
    uint64_t x = static_cast<uint64_t>(t - p.time) * freq + p.remainder;
    e.time = t;
    e.samples = static_cast<uint32_t>(x / SECOND_CYCLES);
    e.remainder = static_cast<uint32_t>(x % SECOND_CYCLES);

    // A full ring: publishing would make it look empty and lose every event
    // in it. Rendering from the emulation side, render what is owed so far;
    // if that frees nothing, take the oldest event into effect at once.
    uint32_t next = (w + 1) & RING_MASK;
    if (fromEmulation && next == readIndex.load(std::memory_order_acquire))
        RenderOwedSamples();
    if (next == readIndex.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(mutex);
        if (next == readIndex.load(std::memory_order_relaxed)) {
            ApplySoundEvent();
            consumed = 0;
        }
    }
    stampedSamples += e.samples;
    writeIndex.store(next, std::memory_order_release);
}

void SoundGenerator::Run(uint32_t time)
{
    if (!playing && !fromEmulation)
        return;
    Queue(SOUND_MARK, 0, time);
    if (fromEmulation)
        RenderOwedSamples();

    // Backlog bound: events older than BACKLOG_CYCLES take effect at once,
    // without their samples. The mark just stamped ends the loop at the latest.
    uint32_t w = writeIndex.load(std::memory_order_relaxed);
    uint32_t r = readIndex.load(std::memory_order_acquire);
    if (r == w || time - ring[r].time <= BACKLOG_CYCLES)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // The audio thread may have caught up since the check above: then the
    // event at the read index is still being rendered and keeps its count.
    bool skipped = false;
    while (readIndex.load(std::memory_order_relaxed) != w &&
           time - ring[readIndex.load(std::memory_order_relaxed)].time > BACKLOG_CYCLES) {
        ApplySoundEvent();
        skipped = true;
    }
    if (skipped)
        consumed = 0;
}

void SoundGenerator::RenderOwedSamples()
{
    uint8_t buffer[BUFFER_SAMPLES];
    while (renderedSamples < stampedSamples) {
        uint64_t owed = stampedSamples - renderedSamples;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(owed, BUFFER_SAMPLES));
        FillAudio(buffer, static_cast<int>(n));
        renderedSamples += n;
    }
}

void SoundGenerator::Restart()
{
    std::lock_guard<std::mutex> lock(mutex);
    uint32_t w = writeIndex.load(std::memory_order_relaxed);
    while (readIndex.load(std::memory_order_relaxed) != w)
        ApplySoundEvent();
    consumed = 0;
    ring[(w - 1) & RING_MASK].time = 0;
    renderedSamples = stampedSamples;  // what was pending is dropped
}

void SoundGenerator::RenderFromEmulation()
{
    playing = false;
    std::lock_guard<std::mutex> lock(mutex);
    fromEmulation = true;
    renderedSamples = stampedSamples;
}

void SoundGenerator::SetSampleSink(SampleSink* next)
{
    std::lock_guard<std::mutex> lock(mutex);
    sink = next;
}

SoundGenerator::SoundEvent SoundGenerator::LastEvent() const
{
    return ring[(writeIndex.load(std::memory_order_relaxed) - 1) & RING_MASK];
}

uint32_t SoundGenerator::Phase()
{
    std::lock_guard<std::mutex> lock(mutex);
    return phase;
}

void SoundGenerator::SetPhase(uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex);
    phase = value;
}

// ---- Read side ---------------------------------------------------------------

void SoundGenerator::ApplySoundEvent()
{
    uint32_t r = readIndex.load(std::memory_order_relaxed);
    SoundEvent e = ring[r];
    readIndex.store((r + 1) & RING_MASK, std::memory_order_release);
    switch (e.kind) {
    case SOUND_ON: mask = 0xFF; break;
    case SOUND_OFF: mask = 0; break;
    case SOUND_DIVIDER:
        increment = numerator / (e.value + 1u);
        if (increment > 0x4000) {
            // Above a quarter of the sample rate: held at the high level.
            increment = 0;
            phase = 0x8000;
        }
        break;
    default: break;
    }
}

void SoundGenerator::FillAudio(uint8_t* buffer, int length)
{
    if (!buffer || length <= 0)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    Render(buffer, static_cast<uint32_t>(length));
    if (sink)
        sink->TakeSamples(buffer, static_cast<uint32_t>(length));
}

void SoundGenerator::Render(uint8_t* buffer, uint32_t length)
{
    uint32_t w = writeIndex.load(std::memory_order_acquire);
    auto empty = [&] { return readIndex.load(std::memory_order_relaxed) == w; };
    if ((muted || mask == 0) && empty()) {
        std::memset(buffer, bias, length);
        return;
    }
    uint32_t i = 0;
    while (i < length) {
        while (!empty() && consumed >= ring[readIndex.load(std::memory_order_relaxed)].samples) {
            ApplySoundEvent();
            consumed = 0;
        }
        uint32_t n = length - i;
        if (!empty())
            n = std::min(n, ring[readIndex.load(std::memory_order_relaxed)].samples - consumed);
        consumed += n;
        uint8_t gate = muted ? 0 : mask;
        uint8_t high = static_cast<uint8_t>(bias + (amplitude & gate));
        if (high == bias) {
            // Silence: the wave's phase moves on as it would sample by sample.
            std::memset(buffer + i, bias, n);
            phase += increment * n;
            i += n;
            continue;
        }
        for (uint32_t end = i + n; i < end; ++i) {
            buffer[i] = (phase & 0x8000) ? high : bias;
            phase += increment;
        }
    }
}
