/*
 * Plays a ring of chunks as pulses and bits: a decoder made from the cursor's chunk gives out the
 * signal, and when it finishes NextChunk moves on and makes the next. chunkIndex shadows the
 * cursor's place, so code that moves the cursor must bring it up to date too. A position pairs a
 * chunk index with a pulse count, and returning to one means seeking the chunk and playing it
 * again up to that count.
 */
#include "tape/UefTape.h"

#include "tape/TapeDecoder.h"
#include "uef/UefChunk.h"
#include "uef/SharedUef.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"

namespace {
constexpr uint16_t UEF_VERSION = 0x000A;
}

UefTape::UefTape() = default;

UefTape::~UefTape()
{
    Close();
}

bool UefTape::Open(const char* path)
{
    Close();
    cursor = uef::OpenShared(path, UEF_VERSION, &error);
    return cursor && Start();
}

bool UefTape::Open(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name)
{
    Close();
    error.clear();
    auto file = std::make_unique<UefFile>();
    if (!file->Open(std::move(bytes), name, UEF_VERSION)) {
        error = file->Error();
        return false;
    }
    ownFile = std::move(file);
    cursor = ownFile->NewCursor();
    return Start();
}

// From the first tape chunk on; false (and closed) when there is none.
bool UefTape::Start()
{
    // Taken before FindGroup moves the cursor, since the ring may begin with chunks outside 0x0100
    // to 0x01FF; StepChunk restarts its count at this one.
    firstChunk = cursor->Current();
    if (!cursor->FindGroup(1)) {
        Close();
        return false;
    }
    chunkIndex = cursor->Index();
    frequency = 1200.0;
    phase = 180;
    queued = 0;
    NextChunk(true);
    cursor->ClearWrapped();
    return true;
}

// The order matters: held chunks belong to the file, and the cursor's destructor unlocks its
// current chunk, so both must let go before the file is destroyed.
void UefTape::Close()
{
    decoder.reset();
    ReleaseStateChunks();
    if (cursor && ownFile)
        delete cursor;
    else if (cursor)
        uef::CloseShared(cursor);
    cursor = nullptr;
    ownFile.reset();
    firstChunk = nullptr;
}

void UefTape::StepChunk()
{
    cursor->SeekChunk(1, 1);
    chunkIndex = cursor->Current() == firstChunk ? 0 : chunkIndex + 1;
}

void UefTape::NextChunk(bool includeCurrent)
{
    decoder.reset();
    pulseCount = 0;
    if (!includeCurrent)
        StepChunk();
    UefChunk* start = cursor->Peek();
    for (;;) {
        UefChunk* chunk = cursor->Peek();
        if (!chunk)
            break;
        uint16_t id = chunk->Id();
        if (id == 0x0113) {
            chunk->Seek(0, 0);
            double f = chunk->GetFloat();
            if (UsableTapeFrequency(f))
                frequency = f;
        } else if (id == 0x0115) {
            chunk->Seek(0, 0);
            phase = chunk->Get16();
        } else if ((decoder = MakeTapeDecoder(id, *cursor, frequency, phase, chunkIndex))) {
            // The cursor moved on to the companion.
            if (decoder->HasCompanion())
                chunkIndex = cursor->Current() == firstChunk ? 0 : chunkIndex + 1;
            return;
        }
        StepChunk();
        if (cursor->Peek() == start)
            break;
    }
    // One whole pass and nothing to play.
    decoder = MakeSilenceDecoder();
}

// Locks the new chunk before unlocking the one it displaces, so a chunk that is both keeps its
// data. With eight slots, the ninth chunk held pushes out the first.
void UefTape::HoldStateChunk(UefChunk* chunk)
{
    if (!chunk || !chunk->Lock(cursor->File()))
        return;
    if (UefChunk* old = heldStates[nextHeld])
        old->Unlock();
    heldStates[nextHeld] = chunk;
    nextHeld = (nextHeld + 1) % 8;
}

void UefTape::ReleaseStateChunks()
{
    for (UefChunk*& chunk : heldStates) {
        if (chunk)
            chunk->Unlock();
        chunk = nullptr;
    }
}

TapePulse UefTape::NextPulse()
{
    if (!decoder)
        return TapePulse{};
    ++pulseCount;
    TapePulse pulse = decoder->NextPulse();
    // Must come before NextChunk, whose step gives up the cursor's lock and may drop the chunk's
    // data.
    if (pulse.level == TapePulse::STATE)
        HoldStateChunk(pulse.chunk);
    if (decoder->Finished())
        NextChunk(false);
    return pulse;
}

TapeEvent UefTape::NextEvent()
{
    if (!decoder || !decoder->IsBitLevel())
        return TapeSource::NextEvent();
    TapeEvent event = decoder->NextEvent();
    // Counted in half-waves to match NextPulse: bits 1, 0, 1 add 4 + 2 + 4 = 10.
    pulseCount += event.value ? 4 : 2;
    if (decoder->Finished())
        NextChunk(false);
    return event;
}

uint64_t UefTape::GetPosition()
{
    if (!decoder)
        return 0;
    return uint64_t(pulseCount) << 32 | decoder->ChunkIndex();
}

void UefTape::SetPosition(uint64_t position)
{
    if (!cursor)
        return;
    // SeekChunk refuses a negative count, hence the mask. An index past the ring wraps (5 in a
    // ring of three lands on chunk 2), so the place is counted afresh.
    cursor->SeekChunk(int(uint32_t(position) & 0x7FFFFFFF), 0);
    chunkIndex = cursor->Index();
    queued = 0;
    NextChunk(true);
    // The decoder is brought to its place the way it was played, whole bits
    // where it gives whole bits: a bit's length need not be the sum of its
    // pulses' lengths as they come one at a time.
    uint32_t pulses = uint32_t(position >> 32);
    // NextChunk zeroes pulseCount, so without this check a count larger than the chunk holds would
    // play on through the chunks that follow.
    const uint32_t chunk = decoder ? decoder->ChunkIndex() : 0;
    while (decoder && pulseCount < pulses && decoder->ChunkIndex() == chunk) {
        if (decoder->IsBitLevel())
            NextEvent();
        else
            NextPulse();
    }
}

uint32_t UefTape::TapeLength()
{
    if (!cursor)
        return 0;
    uint64_t position = GetPosition();
    bool wrapped = cursor->Wrapped();
    cursor->Reset();
    cursor->ClearWrapped();
    chunkIndex = 0;
    uint32_t sum = 0;
    NextChunk(true);
    while (!cursor->Wrapped()) {
        sum += decoder->Duration();
        NextChunk(false);
    }
    SetPosition(position);
    // The walk ends with Wrapped set, so it needs undoing only if it was clear before.
    if (!wrapped)
        cursor->ClearWrapped();
    return sum;
}

bool UefTape::EndReached()
{
    return cursor && cursor->Wrapped();
}

void UefTape::ClearEndReached()
{
    if (cursor)
        cursor->ClearWrapped();
}
