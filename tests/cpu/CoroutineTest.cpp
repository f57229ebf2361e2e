/*
 * Checks that a coroutine body runs only between a Resume and its next Yield, Exit or return.
 * Bodies append to the log of a shared Trace, so the final string records the interleaving. Self
 * must be set before the first Resume, because the bodies yield through it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "cpu/Coroutine.h"

namespace {

struct Trace {
    Coroutine* self = nullptr;
    Coroutine* inner = nullptr;
    std::string log;
};

void Counting(void* p)
{
    Trace* t = static_cast<Trace*>(p);
    for (char c = 'a'; c < 'd'; ++c) {
        t->log += c;
        t->self->Yield();
    }
    t->log += '.';
}

int Deep(Trace* t, int depth)
{
    if (depth > 0)
        return Deep(t, depth - 1) + 1;
    t->log += 'x';
    if (t->self)
        t->self->Exit();
    return 0;
}

void Exiting(void* p)
{
    Trace* t = static_cast<Trace*>(p);
    t->log += 'e';
    t->self->Yield();
    // Exit is reached 51 Deep calls down (depth 50 to 0) and does not come back, so the append
    // below is skipped.
    Deep(t, 50);
    t->log += "never";
}

void Outer(void* p)
{
    Trace* t = static_cast<Trace*>(p);
    for (;;) {
        t->log += '[';
        t->inner->Resume();  // a coroutine resumed from inside another
        t->log += ']';
        t->self->Yield();
    }
}

}  // namespace

TEST(Coroutine, AlternatesWithItsCallerAndEnds)
{
    Trace t;
    Coroutine c(Counting, &t);
    t.self = &c;
    EXPECT_FALSE(c.Started());
    for (int i = 0; i < 3; ++i) {
        c.Resume();
        t.log += '|';
    }
    // The third Resume stopped in Yield after 'c'; the fourth ends the loop, adds '.' and returns.
    EXPECT_FALSE(c.Finished());
    c.Resume();
    EXPECT_TRUE(c.Finished());
    c.Resume();  // nothing left to run
    EXPECT_EQ(t.log, "a|b|c|.");
}

TEST(Coroutine, ExitEndsTheBodyFromAnyDepth)
{
    Trace t;
    Coroutine c(Exiting, &t);
    t.self = &c;
    c.Resume();
    c.Resume();
    EXPECT_TRUE(c.Finished());
    EXPECT_EQ(t.log, "ex");
}

TEST(Coroutine, NestsAndMovesBetweenThreads)
{
    Trace innerTrace, outerTrace;
    Coroutine inner(Counting, &innerTrace);
    innerTrace.self = &inner;
    Coroutine outer(Outer, &outerTrace);
    outerTrace.self = &outer;
    outerTrace.inner = &inner;
    outer.Resume();
    // The join orders this thread's log writes before the third Resume.
    std::thread([&] { outer.Resume(); }).join();
    outer.Resume();
    EXPECT_EQ(outerTrace.log, "[][][]");
    EXPECT_EQ(innerTrace.log, "abc");
}

TEST(Coroutine, DestroyedWhileSuspendedIsAbandoned)
{
    Trace t;
    {
        Coroutine c(Counting, &t);
        t.self = &c;
        c.Resume();
    }
    // Destruction does not continue the loop, which would have added 'b'.
    EXPECT_EQ(t.log, "a");
}
