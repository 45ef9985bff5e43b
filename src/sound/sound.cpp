#include "sound/sound.h"

#include <stdlib.h>

const char kTextSoundAlloc[] = "SOUND INIT FAILED:MEMORY ALLOC";
const char kTextSoundQuery[] = "SOUND INIT FAILED:QUERY";
const char kTextSoundInit[] = "SOUND INIT FAILED:INIT";
const char kTextSoundHeader[] = "SOUND INIT FAILED:HEADER";
const char kTextSoundUnprepare[] = "SOUND INIT FAILED:UN PREPARE";
const char kTextSoundPrepare[] = "SOUND INIT FAILED:PREPARE";
const char kTextSoundWrite[] = "Failed when outputing Sound";

// Sound failures carry no caption and end the process.
[[noreturn]] static void SoundFailure(const char* text) {
    MessageBoxA(nullptr, text, "", MB_OK);
    ExitProcess((UINT)-1);
}

void OpenSound(StreamKind kind) {
    // Cleared, so the fields the player does not use go to the device as 0.
    g_waveHeader = (WAVEHDR*)calloc(1, sizeof(WAVEHDR));
    if (g_waveHeader == nullptr) SoundFailure(kTextSoundAlloc);

    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = ParamsOf(kind).sampleRate;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.wBitsPerSample = 16;
    format.cbSize = 0;

    if (waveOutOpen(&g_waveOut, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY) != 0)
        SoundFailure(kTextSoundQuery);
    if (waveOutOpen(&g_waveOut, WAVE_MAPPER, &format, (DWORD_PTR)g_mainWindow, 0,
                    CALLBACK_WINDOW) != 0)
        SoundFailure(kTextSoundInit);

    g_waveHeader->lpData = (LPSTR)g_pcmBufferB;
    g_waveHeader->dwBufferLength = kSubmitLength;
    g_waveHeader->dwFlags = 0;
    g_waveHeader->dwLoops = 0;
    if (waveOutPrepareHeader(g_waveOut, g_waveHeader, sizeof(WAVEHDR)) != 0)
        SoundFailure(kTextSoundHeader);
}

void QueueSoundChunk(const BYTE* raw, DWORD count) {
    BYTE* target = g_fillToggle == 0 ? g_pcmBufferB : g_pcmBufferA;
    // Sign and magnitude become a two's-complement value in the high byte;
    // the low bytes stay zero, so each sample is the value times 256.
    for (DWORD i = 0; i < count; i++) {
        BYTE magnitude = raw[i] & 0x7F;
        target[2 * i + 1] = (raw[i] & 0x80) ? (BYTE)(0 - magnitude) : magnitude;
    }
    g_fillToggle = target == g_pcmBufferB ? 1 : 0;
    SubmitSoundBuffer();
}

void SubmitSoundBuffer() {
    // Whatever plays stops first, so the header is free to be changed; a
    // failed reset is not worth ending the sound for.
    waveOutReset(g_waveOut);
    g_waveHeader->lpData = (LPSTR)(g_submitToggle == 0 ? g_pcmBufferA : g_pcmBufferB);
    if (waveOutUnprepareHeader(g_waveOut, g_waveHeader, sizeof(WAVEHDR)) != 0)
        SoundFailure(kTextSoundUnprepare);
    if (waveOutPrepareHeader(g_waveOut, g_waveHeader, sizeof(WAVEHDR)) != 0)
        SoundFailure(kTextSoundPrepare);
    if (waveOutWrite(g_waveOut, g_waveHeader, sizeof(WAVEHDR)) != 0) SoundFailure(kTextSoundWrite);
    g_submitToggle = g_submitToggle == 0 ? 1 : 0;
}
