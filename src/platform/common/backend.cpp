/*
 * Static Install objects register their pieces here, and the hook tables are copied into the live
 * ones that the shared code calls through. Each piece is also remembered. A reset copies the
 * remembered tables in again, overwriting changes made to the live ones since, then runs the
 * pieces' own resets.
 */
#include "platform/common/backend.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "platform/common/clock.h"
#include "platform/common/gdi_common.h"
#include "platform/common/messages.h"
#include "platform/common/pending_threads.h"
#include "platform/common/wave_out.h"
#include "platform/common/window.h"

namespace common {

WindowHooks windowHooks = {};
MessageHooks messageHooks = {};
WaveOutHooks waveOutHooks = {};
ClockHooks clockHooks = {};
bool (*gdiHook)(const char* operation) = nullptr;

namespace {

// Every piece installed, in the order the program's start-up reached them.
std::vector<Installed>& Pieces() {
    // Built on first use, since an Install object in another file may be constructed before this
    // file's statics; never deleted, so it outlasts static destruction.
    static auto& pieces = *new std::vector<Installed>;
    return pieces;
}

// Which table each kind came from: two backends in one program would each
// take the other's calls.
const WindowHooks* windowFrom = nullptr;
const MessageHooks* messagesFrom = nullptr;
const WaveOutHooks* waveOutFrom = nullptr;
const ClockHooks* clockFrom = nullptr;

template <typename Table>
void Take(Table* hooks, const Table* table, const Table** from, bool first) {
    if (!table) return;
    // Checked only while installing; the same table may come twice.
    if (first && *from && *from != table) {
        fprintf(stderr, "platform: two backends install the same hooks\n");
        abort();
    }
    *from = table;
    *hooks = *table;
}

void PutInPlace(const Installed& piece, bool first) {
    Take(&windowHooks, piece.window, &windowFrom, first);
    Take(&messageHooks, piece.messages, &messagesFrom, first);
    Take(&waveOutHooks, piece.waveOut, &waveOutFrom, first);
    Take(&clockHooks, piece.clock, &clockFrom, first);
    if (piece.gdi) gdiHook = piece.gdi;
}

}  // namespace

Install::Install(const Installed& piece) {
    PutInPlace(piece, true);
    Pieces().push_back(piece);
}

void ResetPlatform() {
    pendingThreads.clear();
    for (const Installed& piece : Pieces()) PutInPlace(piece, false);
    // A second pass, so that each reset runs with all the hooks already back in place.
    for (const Installed& piece : Pieces()) {
        if (piece.reset) piece.reset();
    }
}

}  // namespace common
