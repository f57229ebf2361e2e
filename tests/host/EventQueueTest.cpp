#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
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

namespace {

// Counts how often it was freed.
struct CountedPayload final : EventPayload {
    explicit CountedPayload(int& freed) : freed(freed) {}
    ~CountedPayload() override { ++freed; }
    int& freed;
};

}  // namespace

// A payload is freed exactly once whatever becomes of its event: refused
// (no queue), taken out (once its handlers are done), or left in the queue
// until the queue's events are discarded.
TEST(EventQueue, APayloadIsFreedOnceWhateverBecomesOfItsEvent)
{
    int freed = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(PostUserEvent(7, std::make_unique<CountedPayload>(freed)), -1);
    EXPECT_EQ(freed, 1);

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    DiscardUserEvents();
    EXPECT_EQ(PostUserEvent(8, std::make_unique<CountedPayload>(freed)), 0);
    EXPECT_EQ(PostUserEvent(9, std::make_unique<CountedPayload>(freed)), 0);
    EXPECT_EQ(PostUserEvent(10), 0);
    SDL_Event event;
    while (WaitEvent(&event) == 1 && event.type != SDL_USEREVENT) {
    }
    ASSERT_EQ(event.user.code, 8);
    {
        const std::unique_ptr<EventPayload> payload = TakePayload(event);
        EXPECT_EQ(PayloadOf<CountedPayload>(event.user), payload.get());
        EXPECT_EQ(freed, 1);  // still there for the handlers
    }
    EXPECT_EQ(freed, 2);
    DiscardUserEvents();
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(PollEvent(&event) == 1 && event.type == SDL_USEREVENT, false);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
