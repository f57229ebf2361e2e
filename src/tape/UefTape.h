#pragma once
// The tape source of a UEF file: walks the file's chunk ring (one of the
// shared UEF files, or its own file read from bytes) and makes one TapeDecoder per playable chunk.
// Bit-level decoders hand whole bits to the deck; the others' pulses go
// through the TapeSource classifier. The ring has no end: after the last
// chunk the first plays again, and EndReached records that the tape ran past
// its end. A ring holding no playable chunk plays silence, one second per
// pass through it. Called only by the TapeDeck; no locks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tape/TapeSource.h"

class TapeDecoder;
class UefChunk;
class UefCursor;
class UefFile;

class UefTape final : public TapeSource {
public:
    UefTape();
    ~UefTape() override;

    bool Open(const char* path) override;
    // The tape of a file's stored bytes, in a UEF file of its own.
    bool Open(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name);
    void Close() override;
    TapePulse NextPulse() override;
    TapeEvent NextEvent() override;
    // Low half: the index of the current decoder's chunk; high half: the
    // pulses it has given out.
    uint64_t GetPosition() override;
    // The base frequency and phase that the tape's 0x0113 and 0x0115 chunks
    // set, in force for the chunks after them (a snapshot keeps them with
    // the position, which does not replay the chunks before it).
    double BaseFrequency() const { return frequency; }
    uint16_t Phase() const { return phase; }
    void SetBaseFrequency(double hz, uint16_t newPhase)
    {
        frequency = hz;
        phase = newPhase;
    }
    void SetPosition(uint64_t position) override;
    uint32_t TapeLength() override;
    bool EndReached() override;
    void ClearEndReached() override;
    // Why the last Open failed ("NAME: reason"); empty when the file was
    // read but holds no tape (a snapshot, say) or is no UEF file at all.
    const std::string& Error() const { return error; }

private:
    // Makes the decoder of the first playable chunk from the cursor's current
    // chunk (inclusive) on, or from the one after it.
    void NextChunk(bool includeCurrent);
    // The cursor one chunk on, keeping count of its place in the ring.
    void StepChunk();
    // State chunks stay loaded while the deck may still apply them.
    void HoldStateChunk(UefChunk* chunk);
    void ReleaseStateChunks();

    bool Start();

    std::unique_ptr<UefFile> ownFile;  // a file read from bytes, not shared
    UefCursor* cursor = nullptr;
    UefChunk* firstChunk = nullptr;  // the ring's first chunk
    uint32_t chunkIndex = 0;         // the cursor's place in the ring
    std::unique_ptr<TapeDecoder> decoder;
    uint32_t pulseCount = 0;
    double frequency = 1200.0;
    uint16_t phase = 180;
    UefChunk* heldStates[8] = {};
    int nextHeld = 0;
    std::string error;
};
