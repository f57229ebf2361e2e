#pragma once
// A bus for instruction-set tests: flat 64 KB of memory with a companion word
// per byte, every access recorded as (kind, address, value), one cycle per
// access, and optionally one address that behaves as a routed device
// register (its reads count and can drop the interrupt line, its writes are
// logged and never reach memory).
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/InstructionSet.h"

struct Access {
    char kind;  // 'R' Read, 'C' ReadC, 'W' Write, 'B' WriteB, 'I' Idle (address = page)
    uint16_t address;
    uint8_t value;
    uint32_t companion = 0;
};

class RecordingBus {
public:
    explicit RecordingBus(CpuState& state) : state(state) {
        std::memset(memory, 0, sizeof memory);
        std::memset(companions, 0, sizeof companions);
    }

    template <Route R = Route::TrapBitmap>
    uint8_t Read(uint16_t address) {
        uint32_t companion;
        uint8_t value = Transfer<R>(address, companion);
        Log('R', address, value, 0);
        return value;
    }
    template <Route R = Route::TrapBitmap>
    uint8_t ReadC(uint16_t address, uint32_t& companion) {
        uint8_t value = Transfer<R>(address, companion);
        Log('C', address, value, companion);
        return value;
    }
    template <Route R = Route::TrapBitmap>
    void Write(uint16_t address, uint8_t value, uint32_t companion) {
        Store<R>(address, value, companion, true);
        Log('W', address, value, companion);
    }
    template <Route R = Route::TrapBitmap>
    void WriteB(uint16_t address, uint8_t value) {
        Store<R>(address, value, 0, false);
        Log('B', address, value, 0);
    }
    void Idle(uint16_t page) {
        RaiseLineIfDue();
        Log('I', page, 0, 0);
    }
    void Halt() { ++halts; }

    void Load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory[address++] = b;
    }

    uint8_t memory[65536];
    uint32_t companions[65536];
    std::vector<Access> log;
    bool recording = true;
    uint64_t cycles = 0;
    int halts = 0;
    int routeViolations = 0;  // Route::ZeroPage / StackPage used outside its page

    // The routed device register, if device >= 0.
    int device = -1;
    uint8_t deviceValue = 0;
    bool deviceReadDropsIrq = false;
    int deviceReads = 0;
    std::vector<uint8_t> deviceWrites;

    // Assert the interrupt line during the transfer of access number
    // raiseIrqAt (0-based, counted from the last ClearLog), and drop it
    // again during that of access dropIrqAt.
    int raiseIrqAt = -1;
    int dropIrqAt = -1;

    void ClearLog() {
        log.clear();
        accessIndex = 0;
    }

private:
    template <Route R>
    void CheckRoute(uint16_t address) {
        if (R == Route::ZeroPage && address >= 0x100) ++routeViolations;
        if (R == Route::StackPage && (address & 0xFF00) != 0x100) ++routeViolations;
    }
    void RaiseLineIfDue() {
        if (accessIndex == raiseIrqAt) state.irqLine.store(1);
        if (accessIndex == dropIrqAt) state.irqLine.store(0);
        ++accessIndex;
    }
    template <Route R>
    uint8_t Transfer(uint16_t address, uint32_t& companion) {
        CheckRoute<R>(address);
        RaiseLineIfDue();
        if (int(address) == device) {
            ++deviceReads;
            if (deviceReadDropsIrq) state.irqLine.store(0);
            companion = 0;
            return deviceValue;
        }
        companion = companions[address];
        return memory[address];
    }
    template <Route R>
    void Store(uint16_t address, uint8_t value, uint32_t companion, bool withCompanion) {
        CheckRoute<R>(address);
        RaiseLineIfDue();
        if (int(address) == device) {
            deviceWrites.push_back(value);
            return;
        }
        memory[address] = value;
        if (withCompanion) companions[address] = companion;
    }
    void Log(char kind, uint16_t address, uint8_t value, uint32_t companion) {
        ++cycles;
        if (recording) log.push_back({kind, address, value, companion});
    }

    CpuState& state;
    int accessIndex = 0;
};
