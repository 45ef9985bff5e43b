// Threads for a backend without threads of its own (capture, web): its
// CreateThread (pending_threads.cpp) queues a thread, and its message loop
// runs it to its end on the main thread when it is next idle. The player starts one thread, whose
// end is the process's, so nothing runs alongside it that could tell.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace common {

struct PendingThread {
    LPTHREAD_START_ROUTINE routine;
    LPVOID param;
};

inline std::vector<PendingThread> pendingThreads;

// CreateThread's answer; the handle and id count the threads queued since
// the queue last ran.
inline HANDLE QueueThread(LPTHREAD_START_ROUTINE routine, LPVOID param, LPDWORD threadId) {
    if (!routine) return nullptr;
    pendingThreads.push_back({routine, param});
    if (threadId) *threadId = (DWORD)pendingThreads.size();
    return (HANDLE)(UINT_PTR)pendingThreads.size();
}

// Runs the threads queued so far to their ends; false when there were none.
inline bool RunPendingThreads() {
    if (pendingThreads.empty()) return false;
    std::vector<PendingThread> starting;
    starting.swap(pendingThreads);
    for (const PendingThread& thread : starting) thread.routine(thread.param);
    return true;
}

}  // namespace common
