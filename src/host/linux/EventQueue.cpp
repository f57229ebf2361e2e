#include "host/EventQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <SDL.h>
#include <SDL_syswm.h>

namespace {

// The longest sleep. SDL does some of its work by the clock when events are
// pumped (it keeps the screen saver off every five seconds, and grabs or
// frees the full screen a moment after a change of focus), and its own
// SIGINT and SIGTERM handler queues SDL_QUIT without waking anybody: four
// looks a second keep all of that prompt enough.
constexpr int LONGEST_SLEEP_MS = 250;
// SDL makes the repeats of a held key when events are pumped: while key
// repeat is on (menus and dialogs) and a key is down, look as often as
// SDL_WaitEvent did.
constexpr int REPEAT_SLEEP_MS = 10;

// The wake-up: a counter that PushEvent raises and the sleeper clears.
int WakeUpFd()
{
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void WakeUp()
{
    const int fd = WakeUpFd();
    const uint64_t one = 1;
    while (fd >= 0 && ::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ClearWakeUp()
{
    const int fd = WakeUpFd();
    uint64_t count;
    while (fd >= 0 && ::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool KeyRepeating()
{
    int delay = 0, interval = 0;
    SDL_GetKeyRepeat(&delay, &interval);
    if (delay <= 0)
        return false;
    int count = 0;
    const Uint8* keys = SDL_GetKeyState(&count);
    for (int i = 0; keys && i < count; ++i)
        if (keys[i])
            return true;
    return false;
}

// Sleeps until the X connection has something to read, PushEvent wakes us
// or the time is up. Without X (the dummy driver) only the wake-up and the
// time remain.
void SleepUntilEvent()
{
    pollfd waits[2];
    nfds_t count = 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        // This is the thread that pumps SDL's events, so the connection is
        // ours here without SDL's lock_func and unlock_func (they guard
        // against SDL's event thread, which the program does not start, and
        // the unlock costs a round trip to the server).
        ::Display* display = info.info.x11.display;
        // Requests still in Xlib's buffer go out now (their answers may be
        // events); events Xlib has already read would never make the
        // connection readable again.
        XFlush(display);
        if (XEventsQueued(display, QueuedAlready) > 0)
            return;
        waits[count++] = {ConnectionNumber(display), POLLIN, 0};
    }
    if (WakeUpFd() >= 0)
        waits[count++] = {WakeUpFd(), POLLIN, 0};
    ::poll(waits, count, KeyRepeating() ? REPEAT_SLEEP_MS : LONGEST_SLEEP_MS);
    // Every wake-up so far belongs to an event already queued (PushEvent
    // queues first), which the caller's next look finds.
    ClearWakeUp();
}

}  // namespace

int PushEvent(SDL_Event* event)
{
    const int result = SDL_PushEvent(event);
    if (result == 0)
        WakeUp();
    return result;
}

int PostUserEvent(int code, std::unique_ptr<EventPayload> payload)
{
    SDL_Event event = {};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    event.user.data1 = payload.get();
    const int result = PushEvent(&event);
    if (result == 0)
        payload.release();  // the queue's now
    return result;
}

std::unique_ptr<EventPayload> TakePayload(const SDL_Event& event)
{
    if (event.type != SDL_USEREVENT)
        return nullptr;
    return std::unique_ptr<EventPayload>(static_cast<EventPayload*>(event.user.data1));
}

void DiscardUserEvents()
{
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_USEREVENT)) == 1)
        TakePayload(event);
}

int PollEvent(SDL_Event* event)
{
    SDL_PumpEvents();
    return SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS) == 1 ? 1 : 0;
}

int WaitEvent(SDL_Event* event)
{
    for (;;) {
        SDL_PumpEvents();
        switch (SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS)) {
        case -1: return 0;
        case 1: return 1;
        default: SleepUntilEvent(); break;
        }
    }
}
