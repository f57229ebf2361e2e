#include "tape/TapeSource.h"

#include <algorithm>

// Finds bits in a stream of pulses by their lengths alone (the polarity is
// not looked at): a 0 is two long half-waves of a 1200 Hz cycle, a 1 four
// short ones of two 2400 Hz cycles; anything else is a lone pulse.
TapeEvent TapeSource::NextEvent()
{
    while (queued < 4)
        queue[queued++] = NextPulse();

    TapeEvent event;
    int used = 1;
    if (queue[0].level == TapePulse::STATE) {
        event.type = TapeEvent::STATE;
        event.chunk = queue[0].chunk;
    } else {
        // Sums in 64 bits: a long gap must not wrap into a bit's length.
        int64_t p0 = int32_t(queue[0].length), p1 = int32_t(queue[1].length);
        int64_t p2 = int32_t(queue[2].length), p3 = int32_t(queue[3].length);
        int64_t two = p0 + p1, four = p0 + p1 + p2 + p3;
        bool shortOne = p0 < 550 || p1 < 550 || p2 < 550 || p3 < 550;
        if (two >= 1250 && two < 2100 &&
            ((p0 >= 680 && p1 >= 490 && p1 < 1100) || (p1 >= 680 && p0 >= 490 && p0 < 1100))) {
            event.type = TapeEvent::BIT;
            event.value = 0;
            event.length = int32_t(two);
            used = 2;
        } else if (shortOne && four >= 1250 && four < 2100) {
            event.type = TapeEvent::BIT;
            event.value = 1;
            event.length = int32_t(four);
            used = 4;
        } else {
            event.type = TapeEvent::PULSE;
            event.length = int32_t(p0);
        }
    }
    std::copy(queue + used, queue + queued, queue);
    queued -= used;
    return event;
}

bool TapeSource::OfferEvent(TapeEvent)
{
    return false;
}

uint32_t TapeSource::TapeLength()
{
    return 0;
}

int TapeSource::QueuedPulses(TapePulse out[4]) const
{
    int n = 0;
    for (int i = 0; i < queued; ++i)
        if (queue[i].level != TapePulse::STATE)
            out[n++] = queue[i];
    return n;
}

void TapeSource::SetQueuedPulses(const TapePulse* pulses, int count)
{
    queued = count < 0 ? 0 : count > 4 ? 4 : count;
    for (int i = 0; i < queued; ++i) {
        queue[i] = pulses[i];
        queue[i].chunk = nullptr;
    }
}
