#pragma once
// A tape source turns a tape image into the signal the cassette interface
// hears, one TapeEvent at a time: a whole bit, a lone pulse that is no bit
// (silence, noise, a lead-in edge), or a machine-state chunk reached on the
// tape. Lengths are machine cycles at 2,000,000 per second of tape time.
//
// The sources are UefTape (a UEF file's chunk ring) and CswTape (a plain
// sequence of square-wave pulse lengths). Bits that a source does not deliver
// whole are found from its pulses by the classifier here. Called only by the
// TapeDeck, on whichever thread calls it; no locks.
#include <cstdint>

class UefChunk;

struct TapePulse {
    enum : uint32_t { LOW = 0, HIGH = 1, GAP = 2, STATE = 3 };
    uint32_t level = GAP;  // 0 or 1 a half-wave's polarity, 2 silence, 3 a state chunk
    uint16_t phase = 0;    // the source's phase setting; nothing acts on it
    uint32_t length = 0;   // cycles (0 for a state chunk)
    UefChunk* chunk = nullptr;
};

struct TapeEvent {
    enum : uint32_t { PULSE = 0, BIT = 1, STATE = 2 };
    int32_t length = 0;   // cycles from this event's start to the next one's
    uint8_t value = 0;    // the bit (BIT only)
    uint32_t extra = 0;   // the bit's companion nibble 0..15 (BIT only)
    UefChunk* chunk = nullptr;  // STATE only
    uint32_t type = PULSE;
};

class TapeSource {
public:
    virtual ~TapeSource() = default;
    virtual bool Open(const char* path) = 0;
    virtual void Close() = 0;
    virtual TapePulse NextPulse() = 0;
    // The classifier below unless the source delivers whole bits itself.
    virtual TapeEvent NextEvent();
    virtual bool OfferEvent(TapeEvent event);
    virtual uint64_t GetPosition() = 0;
    virtual void SetPosition(uint64_t position) = 0;
    virtual uint32_t TapeLength();
    virtual bool EndReached() = 0;
    virtual void ClearEndReached() = 0;

    // The pulses the classifier has taken from the source and not yet
    // classified: with GetPosition, the tape's whole place (for snapshots).
    // A queued state-chunk marker is not kept.
    int QueuedPulses(TapePulse out[4]) const;
    // After SetPosition: the queue as QueuedPulses gave it.
    void SetQueuedPulses(const TapePulse* pulses, int count);

protected:
    // The classifier's queue: up to four pulses in arrival order.
    TapePulse queue[4];
    int queued = 0;
};
