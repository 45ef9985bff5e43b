// CreateThread for the backends whose message loop runs the playback thread
// itself (pending_threads.h).
#include "platform/common/pending_threads.h"

#include "platform/common/call_mark.h"

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE routine, LPVOID param,
                    DWORD, LPDWORD threadId) {
    common::MarkPlatformCall();
    return common::QueueThread(routine, param, threadId);
}
