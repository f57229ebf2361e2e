// PLACEHOLDER: replaced by the keyboard-and-sound work.
#include "ula/SoundGenerator.h"

SoundGenerator::SoundGenerator() = default;
SoundGenerator::~SoundGenerator() = default;
void SoundGenerator::SetVolume(int32_t) {}
void SoundGenerator::Mute() {}
void SoundGenerator::Unmute() {}
void SoundGenerator::Divider(uint32_t, uint8_t) {}
void SoundGenerator::OnOff(uint32_t, bool) {}
void SoundGenerator::Run(uint32_t) {}
void SoundGenerator::Restart() {}
