#include "common/interrupt.h"

#include <signal.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "common/failure.h"

namespace {

volatile sig_atomic_t caught = 0;

void Note(int signal) {
    if (caught == 0) caught = signal;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return "a signal";
}

}  // namespace

void CatchInterrupts() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = Note;
        sigemptyset(&action.sa_mask);
        // Writes and reads go on as if nothing had happened; the run looks at
        // InterruptSignal between its steps.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

int InterruptSignal() { return caught; }

void StopIfInterrupted() {
    if (int signal = caught) {
        // The shell's code for a run that a signal ended.
        throw Failure{"", std::string("interrupted by ") + SignalName(signal), 128 + signal};
    }
}
