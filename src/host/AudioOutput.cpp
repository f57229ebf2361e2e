/*
 * Connects a sound generator to SDL's audio device. Open asks for the generator's format, settles
 * on a rate, tells the generator and only then starts playback; from there SDL calls Callback,
 * which has the generator fill the buffer. Close takes this down again, and the open flag turns a
 * repeated Open or Close into a no-op.
 */
#include "host/AudioOutput.h"

#include <SDL.h>

#include "machine/Log.h"
#include "ula/SoundGenerator.h"

AudioOutput::AudioOutput(SoundGenerator& s) : sound(s) {}

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open()
{
    if (open)
        return true;
    SDL_AudioSpec desired = {};
    desired.freq = static_cast<int>(SoundGenerator::REQUESTED_RATE);
    desired.format = AUDIO_U8;
    desired.channels = 1;
    desired.samples = static_cast<Uint16>(SoundGenerator::BUFFER_SAMPLES);
    desired.callback = Callback;
    desired.userdata = this;
    SDL_AudioSpec obtained = {};
    if (SDL_OpenAudio(&desired, &obtained) < 0) {
        logging::Write(logging::Category::Sound, logging::Level::Detail, "sound: no audio device: %s",
                       SDL_GetError());
        return false;
    }
    if (obtained.format != AUDIO_U8 || obtained.channels != 1) {
        // Another sample format: have SDL convert from the one requested,
        // at the requested rate.
        SDL_CloseAudio();
        // With no obtained spec to fill, SDL converts behind the callback, which then runs at the
        // requested rate whatever the first attempt granted.
        obtained.freq = static_cast<int>(SoundGenerator::REQUESTED_RATE);
        if (SDL_OpenAudio(&desired, nullptr) < 0) {
            logging::Write(logging::Category::Sound, logging::Level::Detail, "sound: no audio device: %s",
                           SDL_GetError());
            return false;
        }
    }
    open = true;
    // Some drivers leave the obtained spec empty: then the request stands.
    rate = obtained.freq > 0 ? static_cast<uint32_t>(obtained.freq) : SoundGenerator::REQUESTED_RATE;
    // SDL opens the device paused, so the generator learns the rate before the callback can ask it
    // for samples.
    sound.AttachPlayer(rate);
    SDL_PauseAudio(0);
    return true;
}

void AudioOutput::Close()
{
    if (!open)
        return;
    SDL_CloseAudio();  // the callback has returned for the last time
    sound.DetachPlayer();
    open = false;
}

void AudioOutput::Callback(void* self, uint8_t* stream, int length)
{
    static_cast<AudioOutput*>(self)->sound.FillAudio(stream, length);
}
