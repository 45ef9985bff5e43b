/*
 * Turns a walk, the list of pieces with their file offsets, into one forward pass of bytes, and
 * converts pictures and samples to their stored form. WriteStreamAsItComes does the layout: it
 * fills up to each entry's offset and lets the content callbacks write straight into Output's
 * buffer, which goes to the sink in batches. WriteStream and BuildStream are thin layers over it.
 * Bytes once passed cannot be revisited, so whatever depends on a later frame has to be settled
 * before its offset is reached.
 */
#include "writer/stream_writer.h"

#include <assert.h>

#include <algorithm>

namespace {

constexpr char kFillerText[] = "--skipped-bytes-";
// Leaves out the terminating null, giving a period of 16.
constexpr int kFillerPeriod = sizeof kFillerText - 1;
constexpr size_t kFlushBytes = 1 << 20;
constexpr uint8_t kSilence = 0;
constexpr int kSignBit = 0x80;
constexpr int kMagnitudeMask = 0x7F;

// Front-to-back output with a cursor, batched for the sink.
struct Output {
    const ByteSink& sink;
    std::vector<uint8_t> pending;
    // Counts pending bytes as well as flushed ones, so it is the file offset of the next byte.
    int64_t cursor = 0;
    // Turns false at the first refusal and stays so; Flush then drops its bytes without calling
    // the sink again.
    bool ok = true;

    void Flush() {
        if (ok && !pending.empty()) ok = sink(pending.data(), pending.size());
        pending.clear();
    }
    // Room for `size` bytes at the cursor, to be filled by the caller.
    uint8_t* Take(size_t size) {
        // Flushing empties the buffer and resizing may move it, so a returned pointer holds only
        // until the next Take.
        if (pending.size() + size > kFlushBytes) Flush();
        size_t at = pending.size();
        pending.resize(at + size);
        cursor += static_cast<int64_t>(size);
        return pending.data() + at;
    }
    // Filler up to `end`, silence where [silentBegin, silentEnd) is met.
    void FillTo(int64_t end, int64_t silentBegin, int64_t silentEnd) {
        while (cursor < end) {
            // Steps of at most 1 MiB bound the buffer. Each byte depends on its file offset alone,
            // so the steps leave no seam.
            int64_t step = std::min<int64_t>(end - cursor, kFlushBytes);
            int64_t start = cursor;
            uint8_t* out = Take(static_cast<size_t>(step));
            for (int64_t i = 0; i < step; ++i) {
                int64_t offset = start + i;
                bool silent = offset >= silentBegin && offset < silentEnd;
                out[i] = silent ? kSilence : FillerByte(offset);
            }
        }
    }
};

}  // namespace

bool WriteStreamAsItComes(StreamKind kind, int most, const std::function<bool(int frame)>& more,
                          const StreamContent& content, const ByteSink& sink, int* frames) {
    std::vector<WalkEntry> walk = ExpectedWalk(kind, most);
    *frames = 0;

    // The switch chunk reads back over bytes already laid out; the only ones
    // among them that no other piece holds are the gap's last bytes.
    int64_t silentBegin = 0;
    int64_t silentEnd = 0;
    int switchFrame = -1;
    for (const WalkEntry& entry : walk) {
        if (entry.step == WALK_SWITCH_CHUNK) {
            silentBegin = entry.offset;
            silentEnd = static_cast<int64_t>(entry.offset) + entry.length;
            switchFrame = entry.frame;
        }
    }

    Output output{sink, {}};
    bool switchAsked = false;
    for (const WalkEntry& entry : walk) {
        // Entries of a frame already counted pass without asking again. A refusal at the first
        // entry leaves *frames at 0, writes nothing and still returns true.
        if (entry.frame >= *frames) {
            if (!more(entry.frame)) break;
            *frames = entry.frame + 1;
        }
        // Adds no bytes, but stands below the frame test so that its frame is still asked for and
        // counted.
        if (entry.step == WALK_SWITCH_CHUNK) continue;
        assert(entry.offset >= output.cursor);
        int64_t end = static_cast<int64_t>(entry.offset) + entry.length;
        // The first entry to reach past silentBegin forces the decision about a later frame. If
        // that frame will not come, emptying the range turns the silence back into filler.
        if (!switchAsked && switchFrame >= 0 && end > silentBegin) {
            switchAsked = true;
            if (!more(switchFrame)) silentBegin = silentEnd = 0;
        }
        output.FillTo(entry.offset, silentBegin, silentEnd);
        switch (entry.step) {
            case WALK_FIRST_READ: {
                // Only the first queued bytes are sound; the rest of the read is filler, with 0, 0
                // as an empty silent range.
                int queued = std::min(entry.samples, entry.length);
                if (queued > 0) content.chunk(entry.chunk, queued, output.Take(queued));
                output.FillTo(end, 0, 0);
                break;
            }
            case WALK_GAP:
                output.FillTo(end, silentBegin, silentEnd);
                break;
            case WALK_CHUNK:
                content.chunk(entry.chunk, entry.length, output.Take(entry.length));
                break;
            case WALK_RECORD:
                content.record(entry, output.Take(entry.length));
                break;
            case WALK_SWITCH_CHUNK:
                break;
        }
        // A refusal shows only after a flush, so it can surface some entries after the bytes
        // concerned.
        if (!output.ok) return false;
    }
    output.Flush();
    return output.ok;
}

bool WriteStream(StreamKind kind, int frames, const StreamContent& content, const ByteSink& sink) {
    int written = 0;
    return WriteStreamAsItComes(
        kind, frames, [](int) { return true; }, content, sink, &written);
}

std::vector<uint8_t> BuildStream(StreamKind kind, int frames, const StreamContent& content) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(StreamSize(kind, frames)));
    // This sink never refuses, so the result needs no test.
    WriteStream(kind, frames, content, [&](const uint8_t* data, size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    });
    return bytes;
}

uint8_t FillerByte(int64_t offset) {
    // Offset 18 gives 18 mod 16 = 2, the letter s. The offset must not be negative.
    return static_cast<uint8_t>(kFillerText[offset % kFillerPeriod]);
}

int RecordBytes(RecordLayout layout) {
    switch (layout) {
        case LAYOUT_WIDE:
            return kFullRecordSize;
        case LAYOUT_SMALL:
            return kSmallRecordSize;
        case LAYOUT_BANDED:
            return kLmsRecordSize;
        case LAYOUT_NONE:
            break;
    }
    return 0;
}

void TileOrigin(RecordLayout layout, int n, int* left, int* top) {
    if (layout == LAYOUT_BANDED) {
        // Banded tiles run down a column of one band, then on to the next column, then to the band
        // below.
        constexpr int tilesPerColumn = kBandHeight / kTileSide;
        constexpr int tilesPerBand = kBandedWidth / kTileSide * tilesPerColumn;
        *left = kTileSide * ((n % tilesPerBand) / tilesPerColumn);
        *top = kBandHeight * (n / tilesPerBand) + kTileSide * (n % tilesPerColumn);
        return;
    }
    // The small layout has 120 / 8 = 15 tiles a row, so tile 17 lies at (16, 8).
    int tilesPerRow = LayoutWidth(layout) / kTileSide;
    *left = kTileSide * (n % tilesPerRow);
    *top = kTileSide * (n / tilesPerRow);
}

void EncodeRecord(RecordLayout layout, const uint16_t palette[16], const uint8_t* pixels,
                  uint8_t* out) {
    int width = LayoutWidth(layout);
    if (layout != LAYOUT_BANDED) {
        for (int i = 0; i < kPaletteBlockSize / 2; ++i) {
            out[2 * i] = static_cast<uint8_t>(palette[i] >> 8);
            out[2 * i + 1] = static_cast<uint8_t>(palette[i] & 0xFF);
        }
        out += kPaletteBlockSize;
    }
    int tiles = width * LayoutHeight(layout) / (kTileSide * kTileSide);
    for (int n = 0; n < tiles; ++n) {
        int left, top;
        TileOrigin(layout, n, &left, &top);
        for (int r = 0; r < kTileSide; ++r) {
            const uint8_t* row = pixels + (top + r) * width + left;
            // Two pixels share a byte, the left one in the high half: indices 3 and 13 pack to
            // 0x3D. The masks keep larger values from spilling into the neighbour.
            for (int k = 0; k < kTileSide / 2; ++k) {
                *out++ = static_cast<uint8_t>((row[2 * k] & 0x0F) << 4 | (row[2 * k + 1] & 0x0F));
            }
        }
    }
}

uint8_t EncodeRawSample(int value) {
    // Without the clamp a magnitude of 128 would run into the sign bit. -5 becomes 0x85, and -128
    // is stored as -127, 0xFF.
    value = std::clamp(value, -kMagnitudeMask, kMagnitudeMask);
    return static_cast<uint8_t>(value < 0 ? kSignBit | -value : value);
}

int DecodeRawSample(uint8_t byte) {
    // 0x85 gives -5; 0x80, which EncodeRawSample never produces, gives 0.
    int magnitude = byte & kMagnitudeMask;
    return (byte & kSignBit) ? -magnitude : magnitude;
}
