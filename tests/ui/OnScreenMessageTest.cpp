/*
 * Posts messages from several threads and then in a flood, checking which are shown and how many
 * wake-ups reach SDL's event queue. The messages are shared by both tests, so asking for them at a
 * time past ON_SCREEN_MESSAGE_MS serves to empty them.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <thread>
#include <vector>

#include "app/Events.h"
#include "host/EventQueue.h"
#include "ui/OnScreenMessage.h"

TEST(OnScreenMessage, TheNewestThreeShowUntilTheyExpireFromAnyThread)
{
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);  // none left over
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                ShowOnScreenMessage("thread " + std::to_string(t) + " message " + std::to_string(i));
        });
    for (std::thread& t : threads)
        t.join();
    // Posted once the threads are joined, so it is certainly the newest; which two of the 200
    // before it are kept depends on how the threads ran.
    ShowOnScreenMessage("last");
    const uint32_t now = SDL_GetTicks();
    const std::vector<std::string> shown = OnScreenMessages(now);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown.back(), "last");
    EXPECT_NE(NextOnScreenMessageExpiry(), 0u);
    EXPECT_TRUE(OnScreenMessages(now + ON_SCREEN_MESSAGE_MS + 1).empty());
    EXPECT_EQ(NextOnScreenMessageExpiry(), 0u);
}

TEST(OnScreenMessage, AFloodWakesTheMainThreadOnce)
{
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    OnScreenMessages(SDL_GetTicks());  // drawn: the next message wakes again
    SDL_Event e;
    DiscardUserEvents();
    for (int i = 0; i < 500; ++i)
        ShowOnScreenMessage("flood");
    int wakes = 0;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_USEREVENT)) == 1)
        wakes += e.user.code == EVENT_INTERFACE;
    EXPECT_EQ(wakes, 1);
    OnScreenMessages(SDL_GetTicks());
    ShowOnScreenMessage("after drawing");
    // The loop above emptied the queue, so an event found here can only come from the message
    // posted after the drawing.
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_USEREVENT)), 1);
    OnScreenMessages(SDL_GetTicks() + ON_SCREEN_MESSAGE_MS + 1);
}
