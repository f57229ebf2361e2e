#include "cpu/Coroutine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define OMBRIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRIX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define OMBRIX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OMBRIX_TSAN 1
#endif
#endif

#ifdef OMBRIX_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef OMBRIX_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// Hand-written switch on x86-64; ucontext elsewhere (or when forced, to test it).
#if defined(__x86_64__) && defined(__ELF__) && !defined(OMBRIX_COROUTINE_UCONTEXT)
#define OMBRIX_SWITCH_ASM 1
#else
#include <ucontext.h>
#endif

struct CoroutineEntry {
    static void Run(Coroutine* c)
    {
        c->ArrivedInBody();
        c->body(c->argument);
        c->Exit();
    }
};

#ifdef OMBRIX_SWITCH_ASM

// Saves the callee-saved registers and the SSE/x87 control words on the
// current stack, stores the stack pointer in *save, switches to `next` and
// restores the same from there.
extern "C" void OmbrixSwitchContext(void** save, void* next);
// First return address of a new stack: calls OmbrixCoroutineMain(r12).
extern "C" void OmbrixCoroutineStart();
extern "C" __attribute__((visibility("hidden"), used)) void OmbrixCoroutineMain(Coroutine* c)
{
    CoroutineEntry::Run(c);
}

asm(R"(
    .text
    .globl OmbrixSwitchContext
    .hidden OmbrixSwitchContext
    .type OmbrixSwitchContext, @function
OmbrixSwitchContext:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size OmbrixSwitchContext, .-OmbrixSwitchContext

    .globl OmbrixCoroutineStart
    .hidden OmbrixCoroutineStart
    .type OmbrixCoroutineStart, @function
OmbrixCoroutineStart:
    movq %r12, %rdi
    call OmbrixCoroutineMain
    ud2
    .size OmbrixCoroutineStart, .-OmbrixCoroutineStart
)");

namespace {

// A new stack laid out as OmbrixSwitchContext leaves a suspended one: the
// control words, r15..r12 (r12 = the coroutine), rbx, rbp, return address.
void* PrepareStack(char* top, Coroutine* c)
{
    uint64_t* sp = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(top) & ~uintptr_t(15)) - 80);
    sp[0] = 0x1F80 | (uint64_t(0x037F) << 32);  // MXCSR, x87 control word
    sp[1] = 0;                                  // r15
    sp[2] = 0;                                  // r14
    sp[3] = 0;                                  // r13
    sp[4] = reinterpret_cast<uint64_t>(c);      // r12
    sp[5] = 0;                                  // rbx
    sp[6] = 0;                                  // rbp
    sp[7] = reinterpret_cast<uint64_t>(&OmbrixCoroutineStart);
    return sp;
}

void Switch(void** save, void* next) { OmbrixSwitchContext(save, next); }

}  // namespace

#else

// Portable fallback: ucontext (slower: the switch saves the signal mask).
namespace {

struct Contexts {
    ucontext_t body, caller;
};

void UcontextStart(unsigned high, unsigned low)
{
    CoroutineEntry::Run(reinterpret_cast<Coroutine*>((uintptr_t(high) << 32) | low));
}

void* PrepareStack(char* top, Coroutine* c, char* bottom)
{
    Contexts* contexts = new Contexts();
    getcontext(&contexts->body);
    contexts->body.uc_stack.ss_sp = bottom;
    contexts->body.uc_stack.ss_size = size_t(top - bottom);
    contexts->body.uc_link = nullptr;
    uintptr_t p = reinterpret_cast<uintptr_t>(c);
    makecontext(&contexts->body, reinterpret_cast<void (*)()>(UcontextStart), 2, unsigned(p >> 32), unsigned(p));
    return contexts;
}

}  // namespace

#endif

Coroutine::Coroutine(Body b, void* a, size_t bytes) : body(b), argument(a)
{
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    stackBytes = (bytes + page - 1) / page * page;
    mappingBytes = stackBytes + page;
    stack = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        std::abort();  // out of address space: nothing sensible can run
    // The lowest page stays inaccessible, so an overflow faults at once.
    mprotect(stack, page, PROT_NONE);
    stackBottom = static_cast<char*>(stack) + page;
#ifdef OMBRIX_SWITCH_ASM
    bodyContext = PrepareStack(stackBottom + stackBytes, this);
#else
    bodyContext = PrepareStack(stackBottom + stackBytes, this, stackBottom);
#endif
#ifdef OMBRIX_TSAN
    tsanFiber = __tsan_create_fiber(0);
#endif
}

Coroutine::~Coroutine()
{
#ifdef OMBRIX_TSAN
    __tsan_destroy_fiber(tsanFiber);
#endif
#ifdef OMBRIX_ASAN
    // An abandoned body may leave poisoned frames behind.
    __asan_unpoison_memory_region(stackBottom, stackBytes);
#endif
#ifndef OMBRIX_SWITCH_ASM
    delete static_cast<Contexts*>(bodyContext);
#endif
    munmap(stack, mappingBytes);
}

void Coroutine::Resume()
{
    if (finished || running)
        return;
    started = true;
    SwitchIn();
}

void Coroutine::Yield() { SwitchOut(false); }

void Coroutine::Exit()
{
    finished = true;
    SwitchOut(true);
    __builtin_unreachable();
}

void Coroutine::SwitchIn()
{
#ifdef OMBRIX_TSAN
    tsanCallerFiber = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(tsanFiber, 0);
#endif
#ifdef OMBRIX_ASAN
    void* callerFakeStack = nullptr;
    __sanitizer_start_switch_fiber(&callerFakeStack, stackBottom, stackBytes);
#endif
#ifdef OMBRIX_SWITCH_ASM
    Switch(&callerContext, bodyContext);
#else
    Contexts* contexts = static_cast<Contexts*>(bodyContext);
    swapcontext(&contexts->caller, &contexts->body);
#endif
#ifdef OMBRIX_ASAN
    __sanitizer_finish_switch_fiber(callerFakeStack, nullptr, nullptr);
#endif
}

void Coroutine::SwitchOut(bool ending)
{
    running = false;
#ifdef OMBRIX_ASAN
    __sanitizer_start_switch_fiber(ending ? nullptr : &bodyFakeStack, callerStackBottom, callerStackBytes);
#else
    (void)ending;
#endif
#ifdef OMBRIX_TSAN
    __tsan_switch_to_fiber(tsanCallerFiber, 0);
#endif
#ifdef OMBRIX_SWITCH_ASM
    Switch(&bodyContext, callerContext);
#else
    Contexts* contexts = static_cast<Contexts*>(bodyContext);
    swapcontext(&contexts->body, &contexts->caller);
#endif
    ArrivedInBody();
}

void Coroutine::ArrivedInBody()
{
    running = true;
#ifdef OMBRIX_ASAN
    __sanitizer_finish_switch_fiber(bodyFakeStack, &callerStackBottom, &callerStackBytes);
#endif
}
