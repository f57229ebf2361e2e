#pragma once
#include <cstdint>

// The wall clock and sleep that pace the run loop, in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t Ticks() = 0;
    virtual void Delay(uint32_t ms) = 0;
};

// SDL_GetTicks and SDL_Delay: real-time pacing.
class SdlClock final : public Clock {
public:
    uint32_t Ticks() override;
    void Delay(uint32_t ms) override;
};

// Time that passes only when asked to sleep. Pacing against it never sleeps
// and never skips a frame, so headless runs go as fast as they can and draw
// every frame; tests set `now` directly.
class VirtualClock final : public Clock {
public:
    uint32_t Ticks() override { return now; }
    void Delay(uint32_t ms) override { now += ms; }
    uint32_t now = 0;
};
