// The sound device, the two 16-bit PCM buffers and the conversion of the
// streams' 8-bit sign-and-magnitude samples.
#pragma once

#include "globals.h"

// A submission plays 65535 samples: the last slot is never heard.
constexpr DWORD kSubmitLength = 131070;

// Opens the device for the kind and prepares the header; ends the process on
// any failure.
void OpenSound(StreamKind kind);
// Converts count raw samples into the buffer that is not playing and
// restarts the device on it.
void QueueSoundChunk(const BYTE* raw, DWORD count);
// Stops the device and has it play the next buffer from its first sample.
void SubmitSoundBuffer();

// Failure messages, all shown with an empty caption.
extern const char kTextSoundAlloc[];
extern const char kTextSoundQuery[];
extern const char kTextSoundInit[];
extern const char kTextSoundHeader[];
extern const char kTextSoundUnprepare[];
extern const char kTextSoundPrepare[];
extern const char kTextSoundWrite[];
