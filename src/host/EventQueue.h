#pragma once
#include <SDL.h>

#include <memory>

// The program's way into SDL's event queue. SDL 1.2's SDL_WaitEvent looks at
// the queue every 10 ms, a hundred wake-ups a second while nothing happens;
// WaitEvent instead sleeps on the window system's connection and on a
// wake-up that every PushEvent gives, so the main thread wakes when there is
// something to do. Every event the program posts goes through PushEvent, from
// any thread; WaitEvent is called on the main thread only (the one that
// pumps SDL's events).

// SDL_PushEvent, then wakes a WaitEvent in progress. 0 when the event was
// queued, -1 when it was not (no event queue, or the queue is full).
int PushEvent(SDL_Event* event);

// SDL_WaitEvent: 1 with the next event, 0 when there is no event queue (the
// video subsystem is not running).
int WaitEvent(SDL_Event* event);

// SDL_PollEvent: 1 with the next event, 0 when none is waiting.
int PollEvent(SDL_Event* event);

// The program's own events for the main thread (SDL user events; the codes
// are app/Events.h's) are built here and nowhere else, by PostUserEvent.
//
// Who frees what an event carries, the one rule: the payload belongs to the
// event. PostUserEvent takes it (and frees it at once when the queue refuses
// the event); whoever takes a user event out of the queue takes its payload
// with TakePayload and keeps it until every handler has seen the event (the
// handlers only look, through PayloadOf); DiscardUserEvents frees the
// payloads of the events nobody took, before SDL's queue goes.
class EventPayload {
public:
    virtual ~EventPayload() = default;
};

// 0 when queued, -1 when not. Any thread.
int PostUserEvent(int code, std::unique_ptr<EventPayload> payload = nullptr);

// The payload of an event just taken out of the queue (null for other
// events and for user events without one). data1 keeps pointing at it for
// PayloadOf while the returned pointer lives.
std::unique_ptr<EventPayload> TakePayload(const SDL_Event& event);

// What a user event carries, if it is a T; null otherwise.
template <class T>
const T* PayloadOf(const SDL_UserEvent& event)
{
    return dynamic_cast<const T*>(static_cast<const EventPayload*>(event.data1));
}

// Takes every user event still queued and frees its payload. Main thread.
void DiscardUserEvents();
