#include "uef/UefCursor.h"

#include "uef/UefChunk.h"
#include "uef/UefFile.h"

UefCursor::UefCursor(UefFile& file, UefChunk* first)
    : first(first), current(first), file(file)
{
}

UefCursor::~UefCursor()
{
    LetGo();
}

// Gives back the lock the cursor holds on the current chunk, if any. A chunk
// handed over with Take belongs to its taker, and a chunk the cursor never
// locked is left alone (another cursor may hold it).
void UefCursor::LetGo()
{
    if (current && held)
        current->Unlock();
    held = false;
    handedOver = false;
}

void UefCursor::Reset()
{
    LetGo();
    current = first;
    fresh = true;
}

void UefCursor::StepForward()
{
    current = current->next;
    if (current == first)
        wrapped = true;
}

void UefCursor::StepBackward()
{
    current = current->previous;
    if (current == first->previous)
        wrapped = true;
}

bool UefCursor::SeekChunk(int count, int whence)
{
    if (!first || count < 0)
        return false;
    fresh = false;
    LetGo();
    switch (whence) {
    case 0:
        current = first;
        for (int i = 0; i < count; i++)
            StepForward();
        break;
    case 1:
        for (int i = 0; i < count; i++)
            StepForward();
        break;
    case 2:
        current = first->previous;
        for (int i = 0; i < count; i++)
            StepBackward();
        break;
    default:
        break;
    }
    return true;
}

bool UefCursor::FindId(uint16_t value, unsigned shift)
{
    if (!first)
        return false;
    auto matches = [&](const UefChunk* chunk) {
        uint16_t key = shift < 16 ? uint16_t(chunk->Id() >> shift) : 0;
        return key == value;
    };
    if (fresh && matches(current)) {
        fresh = false;
        return true;
    }
    fresh = false;
    LetGo();
    UefChunk* start = current;
    do {
        StepForward();
        if (current == start)
            return false;
    } while (!matches(current));
    return true;
}

UefChunk* UefCursor::Peek(uint32_t limit)
{
    if (!current)
        return nullptr;
    if (!held) {
        current->Lock(file, limit);
        held = true;
    }
    return current;
}

UefChunk* UefCursor::Take()
{
    if (!current)
        return nullptr;
    // The cursor's own lock, if it has one, passes to the taker.
    if (held)
        held = false;
    else
        current->Lock(file);
    handedOver = true;
    return current;
}

void UefCursor::Release(UefChunk* chunk)
{
    if (chunk)
        chunk->Unlock();
}

uint32_t UefCursor::Index() const
{
    uint32_t steps = 0;
    for (const UefChunk* chunk = first; chunk && chunk != current; chunk = chunk->next)
        steps++;
    return steps;
}
