// The C runtime's low-level file calls for the fuzz target: one file held in
// memory, given whole or as a pattern repeated to a size, so that a small
// input can stand for a file of gigabytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Serves `name` from now on in place of whatever was served before: the
// `count` bytes at `bytes` (copied), or, when `repeatedSize` is nonzero, those
// bytes over and over to that many bytes (zeros when there are none).
void ServeMemoryFile(const char* name, const uint8_t* bytes, size_t count, int64_t repeatedSize);
