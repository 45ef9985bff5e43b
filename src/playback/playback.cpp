#include "playback/playback.h"

#include <stdio.h>
#include <string.h>

#include "sound/sound.h"
#include "video/video.h"

const char kCaptionSurfaceError[] = "ERROR";

// The clock counts from the start of playback, not of the system: seconds in
// single precision lose whole milliseconds after hours of uptime, and the
// unsigned difference keeps a wait that spans the 32-bit wrap finite.
static DWORD clockBase;

static double ClockSeconds() { return (double)(DWORD)(timeGetTime() - clockBase) * (double)0.001f; }

static void DrawNumber(int x, int y, long value) {
    char text[24];
    int length = snprintf(text, sizeof text, "%ld", value);
    TextOutA(g_windowDC, x, y, text, length);
}

void SkipAndQueueAudio(int gap, int size) {
    long position = _tell(g_stream);
    _lseek(g_stream, position + gap, SEEK_SET);
    _read(g_stream, g_rawAudio, (unsigned)size);
    QueueSoundChunk(g_rawAudio, (DWORD)size);
}

// The ending kind's audio step: its chunk tests, the switch to the small
// section and the return to full-size frames.
static void EndingAudioStep(int* framesSinceChunk, float* frameDuration) {
    const StreamParams& p = kStreamParams[STREAM_ENDING];
    if (*framesSinceChunk == p.recordsPerGroup && g_frameCount < g_fullFrameLimit) {
        SkipAndQueueAudio(p.gapBytes, p.chunkBytes);
        *framesSinceChunk = 0;
    } else if (*framesSinceChunk == kEndingSmallRecordsPerGroup &&
               g_frameCount >= g_fullFrameLimit) {
        SkipAndQueueAudio(kEndingSmallGapBytes, kEndingSmallChunkBytes);
        *framesSinceChunk = 0;
    }
    if (g_frameCount == g_fullFrameLimit) {
        _lseek(g_stream, kEndingSwitchChunkOffset, SEEK_SET);
        _read(g_stream, g_rawAudio, kEndingSwitchChunkBytes);
        QueueSoundChunk(g_rawAudio, kEndingSwitchChunkBytes);
        *framesSinceChunk = 0;
        _lseek(g_stream, kEndingSmallSectionOffset, SEEK_SET);
        *frameDuration = kEndingSmallFrameDuration;
    }
    if (g_frameCount == kEndingReturnFrame) {
        g_fullFrameLimit = kEndingReturnFullFrameLimit;
        *frameDuration = p.frameDuration;
        *framesSinceChunk = 0;
    }
}

DWORD WINAPI PlaybackThread(LPVOID param) {
    StreamKind kind = (StreamKind)(UINT_PTR)param;
    const StreamParams& p = kStreamParams[kind];
    clockBase = timeGetTime();
    float frameDuration = kStreamParams[STREAM_OPENING].frameDuration;

    HBITMAP bitmap = CreateCompatibleBitmap(g_windowDC, kSurfaceWidth, kSurfaceHeight);
    g_frameDC = CreateCompatibleDC(g_windowDC);
    if (SelectObject(g_frameDC, bitmap) == nullptr) {
        MessageBoxA(nullptr, kAppName, kCaptionSurfaceError, MB_OK);
        ExitProcess((UINT)-1);
    }

    OpenSound(kind);

    _lseek(g_stream, 0, SEEK_END);
    int fileSize = (int)_tell(g_stream);
    _lseek(g_stream, 0, SEEK_SET);

    if (p.firstReadBytes > 0) _read(g_stream, g_rawAudio, (unsigned)p.firstReadBytes);
    if (kind == STREAM_LMS) frameDuration = p.frameDuration;

    memset(g_pcmBufferB, 0, kPcmBufferSize / 2);
    QueueSoundChunk(g_rawAudio, kFirstChunkSamples);
    SubmitSoundBuffer();

    int framesSinceChunk = 0;
    for (;;) {
        float frameStart = (float)ClockSeconds();

        if (kind == STREAM_OPENING) {
            if (framesSinceChunk == p.recordsPerGroup) {
                SkipAndQueueAudio(p.gapBytes, p.chunkBytes);
                // The chunk step does not count against this frame's time.
                frameStart = (float)ClockSeconds();
                framesSinceChunk = 0;
            }
        } else if (kind == STREAM_ENDING) {
            EndingAudioStep(&framesSinceChunk, &frameDuration);
        } else if (framesSinceChunk == p.recordsPerGroup) {
            SkipAndQueueAudio(p.gapBytes, p.chunkBytes);
            framesSinceChunk = 0;
        }
        ++framesSinceChunk;

        DrawFrame(g_frameDC, kind);
        DrawNumber(kFrameCountTextX, kFrameCountTextY, g_frameCount);
        if (!BitBlt(g_windowDC, 0, 0, kSurfaceWidth, kSurfaceHeight, g_frameDC, 0, 0, SRCCOPY)) {
            // The window stays open with what it last showed.
            return 0;
        }

        // The tools know when each frame starts from this wait: FrameEndMs
        // and FrameStarts in format/stream_walk.h compute the same rule.
        while (ClockSeconds() - (double)frameStart < (double)frameDuration) {
        }

        DrawNumber(kPositionTextX, kStatusTextY, _tell(g_stream));
        DrawNumber(kFileSizeTextX, kStatusTextY, fileSize);

        if (_eof(g_stream) != 0) ExitProcess(0);
        if (!((int)_tell(g_stream) < fileSize)) ExitProcess(0);
    }
}
