#pragma once

union SDL_Event;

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
