#include "encode/encode_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "writer/stream_writer.h"

#if __has_include(<omp.h>)
#include <omp.h>
#define VELDRIN_HAVE_OPENMP 1
#endif

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace {

// Frames in flight, per worker, and at most in all.
constexpr int kSlotsPerWorker = 4;
constexpr int kLeastSlots = 8;
constexpr int kMostSlots = 128;
// Decoded pictures at the input's size held at once, in bytes (two at least).
constexpr int64_t kUnscaledBytes = 64 << 20;

enum SlotState {
    SLOT_EMPTY,
    SLOT_DECODED,
    SLOT_SCALING,
    SLOT_ANALYSED,
    SLOT_CHOSEN,
    SLOT_MAPPING,
    SLOT_DONE
};

// A picture at its layout's size and its colours: shared by the frames that
// show the same input frame in the same layout.
struct Scaled {
    std::vector<uint8_t> rgb;
    PictureColours colours;
};

struct Slot {
    int frame = -1;
    SlotState state = SLOT_EMPTY;
    AVFrame* picture = nullptr;
    RecordLayout layout = LAYOUT_NONE;
    // The frame before shows the same input frame in the same layout: it
    // takes that frame's picture and colours when its palette is chosen.
    bool repeat = false;
    std::shared_ptr<const Scaled> scaled;
    // Where this slot scales its pictures, kept from frame to frame while no
    // other frame still shows the last one.
    std::shared_ptr<Scaled> storage;
    FramePalette palette;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> record;
};

}  // namespace

struct PicturePipeline::State {
    VideoSource* video;
    const EncodeSchedule& plan;
    PictureOptions options;

    std::mutex mutex;
    // Each party waits on its own, so that a change wakes only who can act on it.
    // Workers wait each on its own, and the one that went idle last is woken
    // first: light work stays on the few threads that keep running instead of
    // passing round all of them, which slowed the decoder's threads (waking
    // many idle cores costs them more than the work itself).
    struct Idle {
        std::condition_variable wake;
        bool woken = false;
    };
    std::vector<Idle*> idle;              // the one idle last on top
    std::condition_variable roomToFill;   // the producer: a slot emptied, a picture scaled
    std::condition_variable readyToTake;  // the writer: a frame decoded or done, the end
    std::vector<Slot> slots;
    int produced = 0;    // frames decoded so far
    bool ended = false;  // no more frames will come
    bool stopping = false;
    std::string failure;
    int unscaled = 0;         // pictures held at the input's size
    int64_t shownIndex = -1;  // the input frame of the frame produced last, and its layout
    RecordLayout shownLayout = LAYOUT_NONE;
    int mostUnscaled = 2;   // set from the first picture's size
    int nextChoice = 0;     // the next frame whose palette is chosen
    bool choosing = false;  // a worker is choosing palettes
    FramePalette previous;
    bool havePrevious = false;
    std::shared_ptr<const Scaled> previousScaled;  // of the frame chosen last
    std::vector<std::shared_ptr<Scaled>> spares;

    std::thread producer;
    std::vector<std::thread> workers;

    State(VideoSource* v, const EncodeSchedule& p, const PictureOptions& o)
        : video(v), plan(p), options(o) {
        int count = std::clamp(options.workers * kSlotsPerWorker, kLeastSlots, kMostSlots);
        slots.resize(static_cast<size_t>(count));
    }

    Slot& SlotOf(int frame) { return slots[static_cast<size_t>(frame) % slots.size()]; }

    // Wakes an idle worker for work that came (a picture decoded, a palette
    // chosen), unless the workers awake are as many as the things to do:
    // they take it when they are done with what they have.
    void WakeWorker() {
        if (idle.empty()) return;
        int waiting = CanChoose() ? 1 : 0;
        for (const Slot& slot : slots) {
            waiting += slot.state == SLOT_DECODED || slot.state == SLOT_CHOSEN;
        }
        const int awake = std::max(1, options.workers) - static_cast<int>(idle.size());
        if (waiting <= awake) return;
        Idle* worker = idle.back();
        idle.pop_back();
        worker->woken = true;
        worker->wake.notify_one();
    }

    void WakeAll() {
        for (Idle* worker : idle) {
            worker->woken = true;
            worker->wake.notify_one();
        }
        idle.clear();
        roomToFill.notify_all();
        readyToTake.notify_all();
    }

    void Fail(const std::string& reason) {
        if (failure.empty()) failure = reason.empty() ? "failed" : reason;
        WakeAll();
    }

    void Produce() {
        for (int frame = 0; frame < plan.frames; ++frame) {
            const uint32_t ms = plan.starts[static_cast<size_t>(frame)];
            if (options.durationUs >= 0 && static_cast<int64_t>(ms) * 1000 >= options.durationUs) {
                break;
            }
            {
                std::unique_lock<std::mutex> lock(mutex);
                roomToFill.wait(lock, [&] {
                    return stopping || !failure.empty() ||
                           (SlotOf(frame).state == SLOT_EMPTY && unscaled < mostUnscaled);
                });
                if (stopping || !failure.empty()) return;
            }
            std::string error;
            int64_t index = -1;
            AVFrame* picture = video->FrameAt(ms, &error, &index);
            std::lock_guard<std::mutex> lock(mutex);
            if (!picture) {
                if (!error.empty()) Fail(error);
                break;
            }
            const RecordLayout layout = plan.layout[static_cast<size_t>(frame)];
            const bool repeat = frame > 0 && index == shownIndex && layout == shownLayout;
            shownIndex = index;
            shownLayout = layout;
            if (frame == 0) {
                int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(picture->format),
                                                     picture->width, picture->height, 1);
                int64_t fit = bytes > 0 ? kUnscaledBytes / bytes : 2;
                mostUnscaled = static_cast<int>(
                    std::clamp<int64_t>(fit, 2, static_cast<int64_t>(slots.size())));
            }
            Slot& slot = SlotOf(frame);
            slot.frame = frame;
            slot.layout = layout;
            slot.repeat = repeat;
            slot.scaled.reset();
            if (repeat) {
                // Nothing to scale or count again: it waits only for its palette.
                FreeFrame(picture);
                slot.state = SLOT_ANALYSED;
            } else {
                slot.picture = picture;
                slot.state = SLOT_DECODED;
                ++unscaled;
            }
            produced = frame + 1;
            WakeWorker();
            readyToTake.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        readyToTake.notify_all();
    }

    // The lowest frame in a state, or null.
    Slot* Lowest(SlotState state) {
        Slot* best = nullptr;
        for (Slot& slot : slots) {
            if (slot.state == state && (!best || slot.frame < best->frame)) best = &slot;
        }
        return best;
    }

    // Palettes in frame order, each from the one before, by one worker at a
    // time and outside the lock, so that the others go on meanwhile. Called
    // and returns with the lock held.
    void ChooseInOrder(std::unique_lock<std::mutex>& lock) {
        if (choosing) return;
        choosing = true;
        for (;;) {
            Slot& slot = SlotOf(nextChoice);
            if (slot.frame != nextChoice || slot.state != SLOT_ANALYSED) break;
            lock.unlock();
            if (slot.repeat) {
                slot.scaled = previousScaled;
            } else {
                previousScaled = slot.scaled;
            }
            if (slot.layout != LAYOUT_BANDED) {
                slot.palette =
                    ChoosePalette(slot.scaled->colours, havePrevious ? &previous : nullptr);
                previous = slot.palette;
                havePrevious = true;
            }
            lock.lock();
            slot.state = SLOT_CHOSEN;
            ++nextChoice;
            WakeWorker();
        }
        choosing = false;
    }

    // Storage for a slot whose own a frame still shows: a spare that no frame
    // shows any more, or a new one; its old one waits among the spares. Called
    // with the lock held: only spares nothing else holds are taken.
    void TradeStorage(Slot* slot) {
        std::shared_ptr<Scaled> taken;
        for (std::shared_ptr<Scaled>& spare : spares) {
            if (spare.use_count() == 1) {
                taken = std::move(spare);
                spare = std::move(spares.back());
                spares.pop_back();
                break;
            }
        }
        if (slot->storage) spares.push_back(std::move(slot->storage));
        slot->storage = taken ? std::move(taken) : std::make_shared<Scaled>();
    }

    // Whether a palette can be chosen now: the next frame's colours are known
    // and no one is choosing.
    bool CanChoose() {
        const Slot& slot = SlotOf(nextChoice);
        return !choosing && slot.frame == nextChoice && slot.state == SLOT_ANALYSED;
    }

    void Work() {
#ifdef VELDRIN_HAVE_OPENMP
        // libimagequant's own threads would multiply the pool's.
        omp_set_num_threads(1);
#endif
        std::string reason;
        Idle self;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Slot* slot = nullptr;
            auto ready = [&] {
                if (stopping || !failure.empty() || CanChoose()) return true;
                slot = Lowest(SLOT_CHOSEN);
                if (!slot) slot = Lowest(SLOT_DECODED);
                return slot != nullptr;
            };
            while (!ready()) {
                self.woken = false;
                idle.push_back(&self);
                self.wake.wait(lock, [&] { return self.woken; });
            }
            if (stopping || !failure.empty()) return;
            // Frames that show the frame before wait only for this.
            if (CanChoose()) {
                ChooseInOrder(lock);
                continue;
            }
            const int width = LayoutWidth(slot->layout);
            const int height = LayoutHeight(slot->layout);
            if (slot->state == SLOT_CHOSEN) {
                slot->state = SLOT_MAPPING;
                lock.unlock();
                slot->indices.resize(static_cast<size_t>(width) * height);
                bool ok = MapPixels(slot->layout, slot->scaled->rgb.data(), &slot->palette,
                                    options.dither, slot->indices.data(), &reason);
                if (ok) {
                    uint16_t words[16];
                    slot->palette.Words(words);
                    slot->record.resize(static_cast<size_t>(RecordBytes(slot->layout)));
                    EncodeRecord(slot->layout, words, slot->indices.data(), slot->record.data());
                }
                lock.lock();
                if (!ok) return Fail(reason);
                // The picture is no longer needed here: its storage can serve again.
                slot->scaled.reset();
                slot->state = SLOT_DONE;
                readyToTake.notify_all();
            } else {
                slot->state = SLOT_SCALING;
                if (!slot->storage || slot->storage.use_count() > 1) TradeStorage(slot);
                lock.unlock();
                Scaled* scaled = slot->storage.get();
                scaled->rgb.resize(static_cast<size_t>(width) * height * 3);
                bool ok = ScalePicture(slot->picture, options.fit, width, height,
                                       scaled->rgb.data(), &reason);
                FreeFrame(slot->picture);
                slot->picture = nullptr;
                if (ok && slot->layout != LAYOUT_BANDED) {
                    ok =
                        AnalyseColours(slot->layout, scaled->rgb.data(), &scaled->colours, &reason);
                }
                slot->scaled = slot->storage;
                lock.lock();
                --unscaled;
                if (!ok) return Fail(reason);
                slot->state = SLOT_ANALYSED;
                roomToFill.notify_one();
                ChooseInOrder(lock);
            }
        }
    }
};

PicturePipeline::PicturePipeline(VideoSource* video, const EncodeSchedule& plan,
                                 const PictureOptions& options)
    : state_(std::make_unique<State>(video, plan, options)) {
    State& s = *state_;
    // Input frames current at no frame's start need not be decoded.
    video->SkipUnasked([&plan, cutoff = options.durationUs](int64_t fromUs, int64_t toUs) {
        const uint32_t* first = plan.starts.data();
        const uint32_t* end = first + plan.frames;
        // The first start at or after fromUs.
        const int64_t fromMs = fromUs <= 0 ? 0 : (fromUs + 999) / 1000;
        const uint32_t* at = std::lower_bound(
            first, end, static_cast<uint32_t>(std::min<int64_t>(fromMs, UINT32_MAX)));
        if (at == end) return false;
        const int64_t us = static_cast<int64_t>(*at) * 1000;
        return us < toUs && (cutoff < 0 || us < cutoff);
    });
    s.producer = std::thread([&s] { s.Produce(); });
    for (int i = 0; i < std::max(1, options.workers); ++i) {
        s.workers.emplace_back([&s] { s.Work(); });
    }
}

PicturePipeline::~PicturePipeline() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.WakeAll();
    }
    s.producer.join();
    for (std::thread& worker : s.workers) worker.join();
    s.video->SkipUnasked(nullptr);
    for (Slot& slot : s.slots) FreeFrame(slot.picture);
}

bool PicturePipeline::Has(int frame) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.readyToTake.wait(lock, [&] { return s.produced > frame || s.ended || !s.failure.empty(); });
    return s.produced > frame && s.failure.empty();
}

bool PicturePipeline::Take(int frame, uint8_t* out) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    Slot& slot = s.SlotOf(frame);
    s.readyToTake.wait(lock, [&] {
        return (slot.frame == frame && slot.state == SLOT_DONE) || !s.failure.empty();
    });
    if (!s.failure.empty()) return false;
    std::copy(slot.record.begin(), slot.record.end(), out);
    slot.state = SLOT_EMPTY;
    slot.scaled.reset();
    s.roomToFill.notify_one();
    return true;
}

std::string PicturePipeline::Error() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->failure;
}
