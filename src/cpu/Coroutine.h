#pragma once
#include <cstddef>

// A body of code with a stack of its own that runs only while its caller
// waits: Resume runs it until it calls Yield (or ends), and the next Resume
// continues right after that Yield. Exactly one side runs at a time, both on
// the calling OS thread (the caller may be a different thread each time, or
// another coroutine). The switch saves and restores registers in user space,
// without a system call.
//
// The processor core runs as one.
class Coroutine {
public:
    using Body = void (*)(void* argument);

    Coroutine(Body body, void* argument, size_t stackBytes = 1 << 20);
    // A coroutine destroyed while suspended is abandoned where it stands:
    // its body is not unwound, its stack is simply freed.
    ~Coroutine();
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

    // Caller side: runs the body until it yields or ends. Does nothing once
    // the body has ended.
    void Resume();
    // Body side: hands control back to the caller of Resume.
    void Yield();
    // Body side: ends the body here, at any depth of calls.
    [[noreturn]] void Exit();

    bool Started() const { return started; }
    bool Finished() const { return finished; }
    // True when the calling code runs on this coroutine's stack.
    bool Running() const { return running; }

private:
    friend struct CoroutineEntry;
    void SwitchIn();
    void SwitchOut(bool ending);
    void ArrivedInBody();

    Body body;
    void* argument;
    void* stack = nullptr;  // the mapping, guard page included
    size_t mappingBytes = 0;
    char* stackBottom = nullptr;
    size_t stackBytes = 0;
    void* bodyContext = nullptr;    // saved stack pointer of the body
    void* callerContext = nullptr;  // saved stack pointer of the caller
    bool started = false;
    bool finished = false;
    bool running = false;

    // Sanitizer bookkeeping (used only in sanitizer builds): the body's and
    // the caller's stacks and fibers.
    [[maybe_unused]] void* bodyFakeStack = nullptr;
    [[maybe_unused]] const void* callerStackBottom = nullptr;
    [[maybe_unused]] size_t callerStackBytes = 0;
    [[maybe_unused]] void* tsanFiber = nullptr;
    [[maybe_unused]] void* tsanCallerFiber = nullptr;
};
