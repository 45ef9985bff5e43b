// Threads over POSIX for the backends that run for real.
#include <pthread.h>

#include "platform/common/call_mark.h"
#include "platform/platform.h"

namespace {
// Carries both values through the single pointer that pthread_create hands to a thread.
struct Start {
    LPTHREAD_START_ROUTINE routine;
    LPVOID param;
};

void* Trampoline(void* arg) {
    // Copied out and freed before the routine runs, so the heap block is gone even if the routine
    // never returns.
    Start start = *(Start*)arg;
    delete (Start*)arg;
    start.routine(start.param);
    return nullptr;
}
}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID param, DWORD, LPDWORD threadId) {
    common::MarkPlatformCall();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached, since nobody joins it: its resources go when it ends, and the routine's result is
    // dropped.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    Start* start = new Start{routine, param};
    int rc = pthread_create(&thread, &attr, Trampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // Trampoline never ran, so the block still belongs to this call.
        delete start;
        return nullptr;
    }
    static DWORD nextId = 1;
    if (threadId) *threadId = __atomic_fetch_add(&nextId, 1, __ATOMIC_RELAXED);
    return (HANDLE)(UINT_PTR)thread;
}
