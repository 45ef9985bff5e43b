// The sound device, the two 16-bit PCM buffers and the conversion of the
// streams' 8-bit sign-and-magnitude samples.
#pragma once

#include "platform/platform.h"
#include "playback/stream_layout.h"

// Each PCM buffer has 65536 sample slots of 16 bits.
constexpr int kPcmBufferSize = 131072;
// A submission plays 65535 samples: the last slot is never heard.
constexpr DWORD kSubmitLength = 131070;

extern HWAVEOUT g_waveOut;
extern WAVEHDR* g_waveHeader;
extern BYTE g_pcmBufferA[kPcmBufferSize];
extern BYTE g_pcmBufferB[kPcmBufferSize];
// 0: the next chunk is converted into buffer B; nonzero: into buffer A.
extern int g_fillToggle;
// 0: the next submission hands buffer A to the device; nonzero: buffer B.
extern int g_submitToggle;
// Raw bytes of the chunk being queued; zero until the first read.
extern BYTE g_rawAudio[kRawAudioSize];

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
