#include <gtest/gtest.h>

#include <SDL.h>

#include <thread>
#include <vector>

#include "host/EventQueue.h"

namespace {

SDL_Event UserEvent(int code)
{
    SDL_Event event = {};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    return event;
}

// The user events WaitEvent hands over until `count` have come, in order.
std::vector<int> WaitForUserEvents(size_t count)
{
    std::vector<int> codes;
    SDL_Event event;
    while (codes.size() < count && WaitEvent(&event) == 1)
        if (event.type == SDL_USEREVENT)
            codes.push_back(event.user.code);
    return codes;
}

}  // namespace

TEST(EventQueue, EventsPushedOnOtherThreadsReachTheWaitingThreadInOrder)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    // One pusher starts while the main thread already waits, so it has to
    // be woken; the second pushes a burst.
    std::thread first([] {
        SDL_Event event = UserEvent(1);
        EXPECT_EQ(PushEvent(&event), 0);
    });
    EXPECT_EQ(WaitForUserEvents(1), std::vector<int>{1});
    first.join();
    std::thread burst([] {
        for (int code = 2; code <= 40; ++code) {
            SDL_Event event = UserEvent(code);
            EXPECT_EQ(PushEvent(&event), 0);
        }
    });
    std::vector<int> expected;
    for (int code = 2; code <= 40; ++code)
        expected.push_back(code);
    EXPECT_EQ(WaitForUserEvents(expected.size()), expected);
    burst.join();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(EventQueue, WithoutAnEventQueueNothingIsQueuedAndTheWaitEndsAtOnce)
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Event event = UserEvent(1);
    EXPECT_EQ(PushEvent(&event), -1);
    EXPECT_EQ(WaitEvent(&event), 0);
}
