#pragma once
#include <chrono>
#include <cstdint>

// The wall clock and sleep that pace the run loop, in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t Ticks() = 0;
    virtual void Delay(uint32_t ms) = 0;
};

// The system's steady clock and a sleep: real-time pacing, the Machine's
// own unless its owner gives another.
class SteadyClock final : public Clock {
public:
    uint32_t Ticks() override;
    void Delay(uint32_t ms) override;

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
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
