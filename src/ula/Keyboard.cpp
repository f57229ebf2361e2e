// PLACEHOLDER: replaced by the keyboard-and-sound work.
#include "ula/Keyboard.h"

Keyboard::Keyboard() = default;
Keyboard::~Keyboard() = default;
void Keyboard::Scan(Machine&, Component*, uint32_t, bool) {}
uint8_t Keyboard::ReadMatrix(uint32_t) const { return 0; }
void Keyboard::Restart() {}
void Keyboard::BeginKeySequence(uint32_t) {}
void Keyboard::PressKey(int, uint8_t) {}
void Keyboard::ReleaseKey(int, uint8_t) {}
void Keyboard::SetStepDelay(uint32_t) {}
void Keyboard::TypeText(const char*) {}
