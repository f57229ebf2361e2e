#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

// Takes every sample the sound generator produces, in order: a recording.
// Called under the generator's lock on the thread that pulls the samples
// (the player's, or the run loop when rendering from the emulation side).
class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual void TakeSamples(const uint8_t* samples, uint32_t count) = 0;
};

// The ULA's square-wave tone generator. It opens no device: it hands out
// unsigned 8-bit mono samples to whoever pulls them.
//
// The emulation side never computes samples: every register change goes into
// a ring of time-stamped sound events (one producer: the emulation side), and
// FillAudio renders the ring into samples (one consumer), converting
// emulated cycles into samples with an exact remainder. A player (the front
// end's audio device) calls AttachPlayer with the rate it was granted and
// then FillAudio from its own thread whenever it wants samples; after
// RenderFromEmulation the generator calls FillAudio from Run instead,
// producing exactly as many samples as emulated time has reached, so a
// headless recording is the same on every run. With neither, events still
// accumulate but nothing renders them.
//
// Threads: the ring's entries and write index are written only by the
// emulation side (processor core and run loop, which never run at once),
// without a lock. The read index and the oscillator state belong to
// FillAudio and change only under the mutex.
class SoundGenerator {
public:
    static constexpr uint32_t REQUESTED_RATE = 31250;
    static constexpr uint32_t BUFFER_SAMPLES = 2048;
    static constexpr uint32_t RING_SIZE = 1024;
    // About one buffer: the most the ring may lag behind emulated time.
    static constexpr uint32_t BACKLOG_CYCLES = 125000;

    enum : uint32_t { SOUND_ON = 0, SOUND_OFF = 1, SOUND_DIVIDER = 2, SOUND_MARK = 3 };

    struct SoundEvent {
        uint32_t kind = SOUND_MARK;
        uint8_t value = 0;       // the divider N (SOUND_DIVIDER)
        uint32_t samples = 0;    // samples to produce before this event, since the previous one
        uint32_t time = 0;       // the Ula's time of the event
        uint32_t remainder = 0;  // carried fraction, in 1/1996800 sample
    };

    SoundGenerator();
    ~SoundGenerator();
    SoundGenerator(const SoundGenerator&) = delete;
    SoundGenerator& operator=(const SoundGenerator&) = delete;

    void SetVolume(int32_t volume);              // 0..255
    void Mute();                                 // the run loop stopped
    void Unmute();                               // the run loop is starting
    void Divider(uint32_t time, uint8_t value);  // 0xFE06 written with a new value
    void OnOff(uint32_t time, bool on);          // 0xFE07 bits 1-2 changed
    void Run(uint32_t time);                     // once per Ula::Run: mark and backlog bound
    void Restart();                              // Ula::Attach: apply pending events, clock back to 0

    // A player pulls samples at `rate` (the rate its device granted) from
    // now on, until DetachPlayer: Run then marks the ring and keeps its
    // backlog bounded. Set before the emulation runs; the player detaches
    // only once its last FillAudio has returned.
    void AttachPlayer(uint32_t rate);
    void DetachPlayer();
    // Renders from Run from now on, in step with emulated time, at the rate
    // in use (no player may be attached).
    void RenderFromEmulation();
    // Every sample FillAudio produces from now on also goes to `sink` (null:
    // none). The sink must stay alive until it is replaced.
    void SetSampleSink(SampleSink* sink);

    // Fills buffer with length samples: the player's pull.
    void FillAudio(uint8_t* buffer, int length);

    bool Playing() const { return playing; }
    bool RendersFromEmulation() const { return fromEmulation; }
    uint32_t Rate() const { return freq; }
    // The entry most recently stamped (emulation side only).
    SoundEvent LastEvent() const;
    // The square wave's phase, for snapshots: where the wave stands at the
    // last rendered sample (rendering from the emulation side, that is the
    // emulation's present).
    uint32_t Phase();
    void SetPhase(uint32_t value);

private:
    void Queue(uint32_t kind, uint8_t value, uint32_t time);
    void StampSoundEvent(uint32_t t);
    void ApplySoundEvent();  // mutex held
    void Render(uint8_t* buffer, uint32_t length);  // mutex held
    void RenderOwedSamples();
    void SetRate(uint32_t rate);

    bool playing = false;
    bool fromEmulation = false;
    uint32_t freq = REQUESTED_RATE;
    uint32_t numerator = 2048000000u / REQUESTED_RATE;

    std::mutex mutex;
    SoundEvent ring[RING_SIZE];
    std::atomic<uint32_t> writeIndex{0};
    std::atomic<uint32_t> readIndex{0};

    // Emulation side: samples stamped so far, and (rendering from the
    // emulation side) samples rendered so far.
    uint64_t stampedSamples = 0;
    uint64_t renderedSamples = 0;

    // Read side, under the mutex.
    uint32_t phase = 0;
    uint32_t increment = 0;
    uint8_t mask = 0;  // 0xFF while sound is on
    bool muted = false;  // the run loop is stopped
    uint32_t consumed = 0;
    uint8_t amplitude = 0;
    uint8_t bias = 0x80;
    SampleSink* sink = nullptr;
};
