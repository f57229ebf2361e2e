#pragma once
// PLACEHOLDER: the instruction-set issue fills this in.
//
// The instruction set is written once, as templates over a Bus that performs
// the timed accesses, so the same code runs on the processor core and on the
// recording bus of the tests. A Bus provides (all inline):
//
//   enum class Route { Test, ZeroPage, StackPage } (in this header)
//   template <Route R = Route::Test> uint8_t Read(uint16_t address);        // BusReadByte
//   template <Route R = Route::Test, bool PollAfterTransfer = false>
//       uint8_t ReadC(uint16_t address, uint32_t& companion);               // ReadWithCompanion
//   template <Route R = Route::Test>
//       void Write(uint16_t address, uint8_t value, uint32_t companion);   // WriteWithCompanion
//   template <Route R = Route::Test> void WriteB(uint16_t address, uint8_t value);  // BusWriteByte
//   void Idle(uint16_t page);                                              // IdleCycle (page number)
//   void Halt();                                                           // Machine::Request(REQ_PUSH_256)
//
// Route::ZeroPage and Route::StackPage let the bus skip the trap-bitmap test
// while page 0 / page 1 holds no trap. With PollAfterTransfer the bus calls
// state.Poll() after the transfer and before the access's cycles.
#include <cstdint>

#include "cpu/CpuState.h"

enum class Route : uint8_t { Test, ZeroPage, StackPage };

// Steps 3-8 of the instruction loop: fetch, execute, interrupt, reset.
template <class Bus>
void ExecuteInstruction(CpuState& state, Bus& bus);
