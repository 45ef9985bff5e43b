// The heap allocators of the unit tests, kept apart from support.cpp so that
// programs linked without the wrap (the fuzz target) can use the support.
#include <stdlib.h>

#include "support.h"

// The unit tests link the heap allocators through here
// (-Wl,--wrap=malloc,--wrap=calloc) so that an allocation of the system's
// code can be made to fail.
extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_malloc(size_t size) {
    if (failNextAlloc) {
        failNextAlloc = false;
        return nullptr;
    }
    return __real_malloc(size);
}
extern "C" void* __wrap_calloc(size_t count, size_t size) {
    if (failNextAlloc) {
        failNextAlloc = false;
        return nullptr;
    }
    return __real_calloc(count, size);
}
