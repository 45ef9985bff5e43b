// The GStreamer plugin: type finding of the movies by their file names, and
// veldrindemux, which gives a movie's pictures as raw RGB video and its
// sound as raw mono 16-bit audio, each frame and sample at the time the
// player shows and plays it.
//
// The player's state belongs to its process, so the demuxer does not run
// the player itself: each run (the start, and each seek) is a
// veldrin-gst-helper process that plays the movie on the capture backend
// and writes its frames and samples into a pipe. Two pipelines never share
// a player, a damaged movie takes down only its helper, and a seek or a stop
// ends a run at once by ending the process.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gst/base/gstflowcombiner.h>
#include <gst/gst.h>
#include <signal.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "gst/helper_protocol.h"

#ifndef VELDRIN_HELPER_FROM_PLUGIN
// Relative to the folder of the plugin's own library: HelperPath joins the two with a slash. The
// build can define another value before this point.
#define VELDRIN_HELPER_FROM_PLUGIN "veldrin-gst-helper"
#endif
// GST_PLUGIN_DEFINE at the end of the file expands to a use of PACKAGE, so the name has to exist
// by then.
#define PACKAGE "veldrin"
#ifndef PACKAGE_VERSION
#define PACKAGE_VERSION "0"
#endif

GST_DEBUG_CATEGORY_STATIC(veldrin_debug);
#define GST_CAT_DEFAULT veldrin_debug

namespace {

using namespace gsthelper;

// PluginInit registers these two names for type finding, and sinkTemplate spells the same names
// out again. They must stay equal, or a movie that was recognised would find no demuxer to accept
// it.
const char kStmCaps[] = "video/x-veldrin-stm";
const char kLmsCaps[] = "video/x-veldrin-lms";

}  // namespace

G_BEGIN_DECLS

#define VELDRIN_TYPE_DEMUX (veldrin_demux_get_type())
G_DECLARE_FINAL_TYPE(VeldrinDemux, veldrin_demux, VELDRIN, DEMUX, GstElement)

struct _VeldrinDemux {
    // Has to stay the first member: GObject casts between the instance and its parent by address.
    GstElement parent;
    // Carries the streaming task: Loop runs on this pad's task and under its stream lock, although
    // no movie bytes are taken from the pad.
    GstPad* sinkpad;
    // Both source pads are null until the first header arrives, and again after ResetStream. They
    // outlive a seek, which changes the helper but not the pads.
    GstPad* videopad;
    GstPad* audiopad;
    GstFlowCombiner* combiner;

    // Set while streaming; the helper runs from segment.start.
    gchar* path;
    // 0 when there is no helper to collect. StopHelper leaves it set after its kill, because an
    // uncollected child keeps its process id and so a second kill cannot reach a stranger.
    GPid pid;
    // The read end of the helper's output, -1 when no helper runs. Loop takes -1 as the sign to
    // start one, so closing it in ReapHelper is what makes the next pass begin a new run.
    int fd;
    int in;             // the helper's standard input: its end tells a finished helper to exit
    gboolean finished;  // the helper said its last word and waits for that end
    // A pointer because GObject hands out plain zeroed memory and runs no C++ constructors for
    // members; init creates the atomic and finalize deletes it. It is atomic since the seeking or
    // deactivating thread sets it while Loop reads it.
    std::atomic<bool>* stopping;  // the helper is being ended on purpose

    // Guards the use of header: sizes, sample rate and duration mean nothing before it is TRUE, so
    // seeks and duration queries are refused until then.
    gboolean haveHeader;
    Header header;
    GstSegment segment;
    // A segment event is owed to the pads. It is sent just before the next buffer, or before the
    // end of the stream when no buffer comes.
    gboolean needSegment;
    // The number of the seek that began this run, copied to its segment and end events so that an
    // application can match them to its request; 0 for a run that no seek began.
    guint32 seqnum;
    // Keeps Pause from ending the same run twice; a seek clears it.
    gboolean sentEos;
    // Where the current run starts.
    guint32 fromMs;
    // Kept apart from fromMs because a sample is finer than a millisecond: at 32000 Hz there are
    // 32 samples in each one.
    guint64 fromSample;
};

G_END_DECLS

G_DEFINE_TYPE(VeldrinDemux, veldrin_demux, GST_TYPE_ELEMENT)

namespace {

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-veldrin-stm; video/x-veldrin-lms"));
// A framerate of 0/1 means variable in GStreamer: the time of a picture is told by its buffer
// alone. Width and height in the header must be among the listed values, as the pad's caps have to
// fit this template.
GstStaticPadTemplate videoTemplate = GST_STATIC_PAD_TEMPLATE(
    "video", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("video/x-raw, format = (string) RGB, width = (int) { 256, 128 }, "
                    "height = (int) { 112, 128 }, framerate = (fraction) 0/1, "
                    "pixel-aspect-ratio = (fraction) 1/1"));
GstStaticPadTemplate audioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "channels = (int) 1, rate = (int) { 32000, 11000 }"));

// The helper beside the plugin (in the build), or where the install puts it
// relative to the plugin's folder.
std::string HelperPath() {
    // The environment variable goes before both other places and is not checked for existence; a
    // wrong path shows up as a failed start in StartHelper.
    const char* forced = g_getenv("VELDRIN_GST_HELPER");
    if (forced && forced[0]) return forced;
    Dl_info info;
    // The address of a function in this library makes dladdr name the plugin's file, not the
    // program that loaded it, so the helper is found wherever the plugin lies.
    if (dladdr((void*)&HelperPath, &info) && info.dli_fname) {
        gchar* folder = g_path_get_dirname(info.dli_fname);
        std::string beside = std::string(folder) + "/veldrin-gst-helper";
        std::string installed = std::string(folder) + "/" + VELDRIN_HELPER_FROM_PLUGIN;
        g_free(folder);
        if (g_file_test(beside.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return beside;
        return installed;
    }
    return "veldrin-gst-helper";
}

// Reads exactly length bytes; false at the end of the pipe or on an error.
bool ReadAll(int fd, void* data, size_t length) {
    uint8_t* p = (uint8_t*)data;
    while (length > 0) {
        // A pipe may hand over less than was asked for, as when a picture is larger than what the
        // helper has written so far, hence the loop. A signal is no end and is retried; 0 is the
        // end of the pipe. A length of 0 succeeds without reading.
        ssize_t n = read(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= (size_t)n;
    }
    return true;
}

// A record's payload as a new buffer; null at the end of the pipe.
GstBuffer* ReadBuffer(int fd, size_t size) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    bool ok = ReadAll(fd, map.data, size);
    gst_buffer_unmap(buffer, &map);
    if (ok) return buffer;
    gst_buffer_unref(buffer);
    return nullptr;
}

// Only sends the signal, which is enough to free a Loop blocked in read: the pipe's write end
// closes with the process. Collecting the process and closing the descriptors is left to
// ReapHelper, once Loop is out of the way.
void StopHelper(VeldrinDemux* self) {
    if (self->pid > 0) {
        kill(self->pid, SIGKILL);
    }
}

// After the streaming thread has stopped: the helper's pipes and process.
// A helper that has finished exits by itself once its input ends (so that
// what runs at its exit is not cut short); one still at work is ended.
void ReapHelper(VeldrinDemux* self) {
    if (self->pid > 0 && !self->finished) kill(self->pid, SIGKILL);
    // Must come before the waitpid below: a finished helper waits for this end of input, so
    // waiting for it first would block for good.
    if (self->in >= 0) {
        close(self->in);
        self->in = -1;
    }
    // Closed only when Loop no longer runs, or the number could be given to another file while
    // Loop still reads from it.
    if (self->fd >= 0) {
        close(self->fd);
        self->fd = -1;
    }
    self->finished = FALSE;
    if (self->pid > 0) {
        int status;
        while (waitpid(self->pid, &status, 0) < 0 && errno == EINTR) {
        }
        self->pid = 0;
    }
}

bool StartHelper(VeldrinDemux* self) {
    std::string helper = HelperPath();
    std::string fromMs = std::to_string(self->fromMs);
    std::string fromSample = std::to_string(self->fromSample);
    const gchar* argv[] = {helper.c_str(), self->path, fromMs.c_str(), fromSample.c_str(), nullptr};
    GError* error = nullptr;
    gint out = -1, in = -1;
    GPid pid = 0;
    // G_SPAWN_DO_NOT_REAP_CHILD keeps the child for this element to collect; otherwise neither
    // HowItEnded nor the waitpid in ReapHelper would have a process to ask about. Standard error
    // is not piped, so it stays the host program's.
    gboolean ok = g_spawn_async_with_pipes(nullptr, (gchar**)argv, nullptr,
                                           (GSpawnFlags)(G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                           nullptr, &pid, &in, &out, nullptr, &error);
    if (!ok) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Could not start the veldrin player helper."),
                          ("%s: %s", helper.c_str(), error ? error->message : "unknown"));
        g_clear_error(&error);
        return false;
    }
    // Without close-on-exec, another program started by this process could inherit these ends. A
    // copy of the helper's input held there would keep a finished helper waiting after ReapHelper
    // has closed its own.
    fcntl(out, F_SETFD, FD_CLOEXEC);
    fcntl(in, F_SETFD, FD_CLOEXEC);
    // Room for some frames in the pipe, so that the helper and the pipeline
    // do not take turns at every frame.
    fcntl(out, F_SETPIPE_SZ, 1 << 20);
    self->pid = pid;
    self->fd = out;
    self->in = in;
    self->finished = FALSE;
    return true;
}

GstCaps* VideoCaps(const Header& h) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT,
                               (int)h.width, "height", G_TYPE_INT, (int)h.height, "framerate",
                               GST_TYPE_FRACTION, 0, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
                               1, nullptr);
}

GstCaps* AudioCaps(const Header& h) {
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                               G_TYPE_STRING, "interleaved", "channels", G_TYPE_INT, 1, "rate",
                               G_TYPE_INT, (int)h.sampleRate, nullptr);
}

GstClockTime DurationOf(VeldrinDemux* self) {
    return self->haveHeader ? (GstClockTime)self->header.durationMs * GST_MSECOND
                            : GST_CLOCK_TIME_NONE;
}

// Takes over the caller's reference: each pad gets one of its own, and the caller's is dropped at
// the end, even when there are no pads yet.
void PushToPads(VeldrinDemux* self, GstEvent* event) {
    if (self->videopad) gst_pad_push_event(self->videopad, gst_event_ref(event));
    if (self->audiopad) gst_pad_push_event(self->audiopad, gst_event_ref(event));
    gst_event_unref(event);
}

// Declared early because AddPad installs them, while their definitions need DoSeek, which in turn
// uses the helpers above it.
gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query);
gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event);

// Takes over the reference to caps. The pad is activated first, as an inactive pad refuses events,
// and stream-start and caps are pushed before the pad joins the element. They are sticky, so a
// peer linked later in the pad-added signal still receives them, in that order.
GstPad* AddPad(VeldrinDemux* self, GstStaticPadTemplate* templ, const char* name, GstCaps* caps) {
    GstPad* pad = gst_pad_new_from_static_template(templ, name);
    gst_pad_set_query_function(pad, SrcQuery);
    gst_pad_set_event_function(pad, SrcEvent);
    gst_pad_use_fixed_caps(pad);
    gst_pad_set_active(pad, TRUE);
    gchar* streamId = gst_pad_create_stream_id(pad, GST_ELEMENT(self), name);
    GstEvent* start = gst_event_new_stream_start(streamId);
    g_free(streamId);
    gst_event_set_group_id(start, 1);
    gst_pad_push_event(pad, start);
    gst_pad_push_event(pad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    gst_element_add_pad(GST_ELEMENT(self), pad);
    gst_flow_combiner_add_pad(self->combiner, pad);
    return pad;
}

void AddPads(VeldrinDemux* self) {
    self->videopad = AddPad(self, &videoTemplate, "video", VideoCaps(self->header));
    self->audiopad = AddPad(self, &audioTemplate, "audio", AudioCaps(self->header));
    // Both pads have to be there by now: this tells an auto-plugger that it can stop waiting for
    // further streams.
    gst_element_no_more_pads(GST_ELEMENT(self));
    GstTagList* tags = gst_tag_list_new(
        GST_TAG_CONTAINER_FORMAT, self->header.kind == 2 ? "veldrin LMS" : "veldrin STM", nullptr);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
    // gst_event_new_tag takes over the list it is given, so the first call gets an extra reference
    // and the second gets the original.
    gst_pad_push_event(self->videopad, gst_event_new_tag(gst_tag_list_ref(tags)));
    gst_pad_push_event(self->audiopad, gst_event_new_tag(tags));
}

void SendSegment(VeldrinDemux* self) {
    GstEvent* event = gst_event_new_segment(&self->segment);
    if (self->seqnum) gst_event_set_seqnum(event, self->seqnum);
    PushToPads(self, event);
    self->needSegment = FALSE;
}

// Stops the streaming thread after a flow's result; an error that was
// already posted in words is not posted again.
void Pause(VeldrinDemux* self, GstFlowReturn ret, bool posted = false) {
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(self->sinkpad);
    if (ret == GST_FLOW_EOS || ret == GST_FLOW_OK) {
        if (!self->sentEos) {
            self->sentEos = TRUE;
            // A segment seek asks for a segment-done message in place of end-of-stream, which lets
            // an application loop by seeking again without a flush.
            if ((int)self->segment.flags & (int)GST_SEGMENT_FLAG_SEGMENT) {
                GstMessage* m = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME,
                                                             (gint64)DurationOf(self));
                gst_element_post_message(GST_ELEMENT(self), m);
                GstEvent* e = gst_event_new_segment_done(GST_FORMAT_TIME, (gint64)DurationOf(self));
                PushToPads(self, e);
            } else {
                GstEvent* eos = gst_event_new_eos();
                if (self->seqnum) gst_event_set_seqnum(eos, self->seqnum);
                PushToPads(self, eos);
            }
        }
    } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
        if (!posted) GST_ELEMENT_FLOW_ERROR(self, ret);
        if (!self->sentEos) {
            self->sentEos = TRUE;
            PushToPads(self, gst_event_new_eos());
        }
    }
}

// What a helper that ended without a word says. It is left for ReapHelper
// to collect, so that its process id stays its own until then.
std::string HowItEnded(VeldrinDemux* self) {
    if (self->pid <= 0) return "the player stopped";
    siginfo_t info;
    memset(&info, 0, sizeof info);
    // Blocks until the helper is really gone, since its pipe can end a moment before its exit.
    // WNOWAIT leaves the exit status in place for the waitpid in ReapHelper.
    while (waitid(P_PID, (id_t)self->pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    // si_status is a signal number for these two codes and an exit code otherwise.
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        return std::string("the player stopped on signal ") + g_strsignal(info.si_status);
    }
    return "the player stopped with exit code " + std::to_string(info.si_status);
}

// One pass handles one record: a tag byte, a fixed head, then the payload if the tag has one. The
// task calls it again until Pause stops it. The heads are read straight into their structs, so
// plugin and helper must be built with the same layout.
void Loop(GstPad* pad) {
    VeldrinDemux* self = VELDRIN_DEMUX(GST_PAD_PARENT(pad));
    if (self->fd < 0) {
        if (!StartHelper(self)) {
            Pause(self, GST_FLOW_ERROR, true);
            return;
        }
    }
    uint8_t tag;
    GstFlowReturn ret = GST_FLOW_OK;
    if (!ReadAll(self->fd, &tag, 1)) goto ended;
    switch (tag) {
        case TAG_HEADER: {
            Header h;
            if (!ReadAll(self->fd, &h, sizeof h)) goto ended;
            // The first header makes the pads and fixes their caps; one from a later run is read
            // to keep the pipe in step and then dropped, so the pads survive a seek.
            if (!self->haveHeader) {
                self->header = h;
                self->haveHeader = TRUE;
                self->segment.duration = DurationOf(self);
                AddPads(self);
            }
            return;
        }
        case TAG_FRAME: {
            FrameHead f;
            if (!ReadAll(self->fd, &f, sizeof f)) goto ended;
            if (!self->haveHeader) goto broken;
            // The size is that of rows without padding. GStreamer expects RGB rows rounded up to 4
            // bytes, which the widths in videoTemplate already meet: 256 * 3 = 768 and 128 * 3 =
            // 384.
            GstBuffer* buffer =
                ReadBuffer(self->fd, (size_t)self->header.width * self->header.height * 3);
            if (!buffer) goto ended;
            GST_BUFFER_PTS(buffer) = (GstClockTime)f.startMs * GST_MSECOND;
            GST_BUFFER_DURATION(buffer) = (GstClockTime)(f.endMs - f.startMs) * GST_MSECOND;
            GST_BUFFER_OFFSET(buffer) = f.index;
            // Before the push, since a buffer needs its segment first. Whichever of picture or
            // sound comes first sends it to both pads.
            if (self->needSegment) SendSegment(self);
            ret = gst_pad_push(self->videopad, buffer);
            break;
        }
        case TAG_AUDIO: {
            AudioHead a;
            if (!ReadAll(self->fd, &a, sizeof a)) goto ended;
            // Checked before the allocation, so that a count out of step with the protocol cannot
            // ask for an arbitrary amount of memory.
            if (!self->haveHeader || a.count > kAudioRecordSamples) goto broken;
            GstBuffer* buffer = ReadBuffer(self->fd, (size_t)a.count * sizeof(int16_t));
            if (!buffer) goto ended;
            guint rate = self->header.sampleRate;
            GstClockTime pts = gst_util_uint64_scale_int(a.first, GST_SECOND, rate);
            // The end is scaled from the absolute sample number, not from the count, so that one
            // record ends exactly where the next begins. At 11000 Hz, sample 10 starts at 909090
            // ns and ends at 1000000 ns, lasting 90910 ns; one sample scaled alone gives 90909,
            // and such errors would add up.
            GstClockTime end = gst_util_uint64_scale_int(a.first + a.count, GST_SECOND, rate);
            GST_BUFFER_PTS(buffer) = pts;
            GST_BUFFER_DURATION(buffer) = end - pts;
            GST_BUFFER_OFFSET(buffer) = a.first;
            GST_BUFFER_OFFSET_END(buffer) = a.first + a.count;
            if (self->needSegment) SendSegment(self);
            ret = gst_pad_push(self->audiopad, buffer);
            break;
        }
        case TAG_END: {
            EndHead e;
            if (!ReadAll(self->fd, &e, sizeof e)) goto ended;
            // Set before Pause, so that a later ReapHelper lets the helper exit by itself instead
            // of killing it.
            self->finished = TRUE;
            // A run can end without a single buffer, as after a seek to the very end; the pads
            // still need their segment before the end-of-stream.
            if (self->needSegment && self->haveHeader) SendSegment(self);
            Pause(self, GST_FLOW_EOS);
            return;
        }
        case TAG_ERROR: {
            ErrorHead e;
            // The length is bounded before the string is made; a longer one is treated like a pipe
            // that ended.
            if (!ReadAll(self->fd, &e, sizeof e) || e.length > kMaxErrorText) goto ended;
            std::string text(e.length, '\0');
            if (!ReadAll(self->fd, text.data(), e.length)) goto ended;
            self->finished = TRUE;
            // Turns control and non-ASCII bytes into escapes, as the message has to be valid text
            // whatever the helper sent.
            gchar* shown = g_strescape(text.c_str(), nullptr);
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The movie could not be played: %s", shown),
                              ("%s: exit code %d", self->path, e.exitCode));
            g_free(shown);
            Pause(self, GST_FLOW_ERROR, true);
            return;
        }
        default:
            goto broken;
    }
    // Weighs both pads' last results: with the video linked and the audio not, the audio's
    // not-linked result becomes OK and the movie goes on. Not-linked comes out when neither pad is
    // linked.
    ret = gst_flow_combiner_update_flow(self->combiner, ret);
    if (ret != GST_FLOW_OK) Pause(self, ret);
    return;

ended:
    // The pipe also ends when a seek or a deactivation kills the helper; that is no failure, so
    // nothing is posted and no end-of-stream is sent.
    if (self->stopping->load()) {
        gst_pad_pause_task(self->sinkpad);
        return;
    }
    {
        // The braces end the life of this string before the next label: C++ does not allow a goto
        // to jump past an initialisation into its scope.
        std::string how = HowItEnded(self);
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The movie could not be played: %s.", how.c_str()),
                          ("%s", self->path));
    }
    Pause(self, GST_FLOW_ERROR, true);
    return;
broken:
    GST_ELEMENT_ERROR(self, STREAM, FAILED,
                      ("The veldrin player helper said something unexpected."),
                      ("record tag 0x%02x", tag));
    Pause(self, GST_FLOW_ERROR, true);
}

// Ends the running helper and waits for the streaming thread to let go.
void StopStreaming(VeldrinDemux* self) {
    // The flag goes first: after the kill, Loop may see the end of the pipe at once and would
    // report a player that failed. The waiting is done by the callers, DoSeek through the stream
    // lock and SinkActivateMode through gst_pad_stop_task.
    self->stopping->store(true);
    StopHelper(self);
}

// Does not take over the event; SrcEvent releases it. Runs on the caller's thread, and from the
// stream lock onwards has the run's state to itself.
gboolean DoSeek(VeldrinDemux* self, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME) {
        GST_DEBUG_OBJECT(self, "seeks only in time");
        return FALSE;
    }
    if (rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "plays forwards only");
        return FALSE;
    }
    // Without a header there is neither a duration to limit the start nor a sample rate to turn it
    // into a sample number.
    if (!self->haveHeader) return FALSE;
    gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    guint32 seqnum = gst_event_get_seqnum(event);

    if (flush) {
        GstEvent* e = gst_event_new_flush_start();
        gst_event_set_seqnum(e, seqnum);
        // Sent before the lock is asked for: Loop may be blocked pushing into a full or paused
        // pipeline, and the flush makes that push return. Without a flush, the lock below waits
        // until the push returns by itself.
        PushToPads(self, e);
    }
    StopStreaming(self);
    gst_pad_pause_task(self->sinkpad);
    // Waits for the pass of Loop now running to leave; the pause above keeps another from
    // starting. Only then may the descriptors be closed and the segment changed.
    GST_PAD_STREAM_LOCK(self->sinkpad);
    ReapHelper(self);
    if (flush) {
        GstEvent* e = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(e, seqnum);
        PushToPads(self, e);
    }
    // Worked out on a copy, because the seek may be relative to the present segment and may keep
    // some of its values.
    GstSegment seg = self->segment;
    gboolean update;
    gst_segment_do_seek(&seg, rate, format, flags, startType, (guint64)start, stopType,
                        (guint64)stop, &update);
    // Every frame is whole, so a key-unit seek lands where it is asked to,
    // as an accurate one does; the sound starts at the first sample of that
    // instant.
    GstClockTime duration = DurationOf(self);
    if (seg.start > duration) seg.start = duration;
    // Time and position follow the start again, as the line above may have lowered it to the
    // duration.
    seg.time = seg.start;
    seg.position = seg.start;
    self->segment = seg;
    // The millisecond is rounded down and the sample up. A seek to 100.5 ms at 11000 Hz gives
    // fromMs 100 and fromSample 1106, since 1105.5 is no whole sample and 1105 would lie before
    // the start.
    self->fromMs = (guint32)(seg.start / GST_MSECOND);
    self->fromSample = gst_util_uint64_scale_ceil(seg.start, self->header.sampleRate, GST_SECOND);
    self->needSegment = TRUE;
    self->seqnum = seqnum;
    self->sentEos = FALSE;
    // Forgets the pads' last results; a flushing or end-of-stream left from the old run would
    // otherwise count against the first push of the new one.
    gst_flow_combiner_reset(self->combiner);
    // Cleared only after the old helper is collected and while Loop is locked out, so that the old
    // run's end cannot pass for a failure.
    self->stopping->store(false);
    if (flags & GST_SEEK_FLAG_SEGMENT) {
        gst_element_post_message(
            GST_ELEMENT(self),
            gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME, (gint64)seg.start));
    }
    // ReapHelper left fd at -1, so the first pass starts a helper at the new position.
    gst_pad_start_task(self->sinkpad, (GstTaskFunction)Loop, self->sinkpad, nullptr);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return TRUE;
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    VeldrinDemux* self = VELDRIN_DEMUX(parent);
    // Answered here and not sent upstream: a new helper does the seeking, and the file source's
    // position plays no part.
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        gboolean ok = DoSeek(self, event);
        gst_event_unref(event);
        return ok;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    VeldrinDemux* self = VELDRIN_DEMUX(parent);
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION: {
            GstFormat format;
            gst_query_parse_duration(query, &format, nullptr);
            if (format != GST_FORMAT_TIME || !self->haveHeader) return FALSE;
            gst_query_set_duration(query, GST_FORMAT_TIME, (gint64)DurationOf(self));
            return TRUE;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format;
            gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
            if (format != GST_FORMAT_TIME || !self->haveHeader) return FALSE;
            gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0, (gint64)DurationOf(self));
            return TRUE;
        }
        case GST_QUERY_SEGMENT: {
            gst_query_set_segment(
                query, self->segment.rate, GST_FORMAT_TIME, (gint64)self->segment.start,
                self->segment.stop == GST_CLOCK_TIME_NONE ? (gint64)DurationOf(self)
                                                          : (gint64)self->segment.stop);
            return TRUE;
        }
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

// The movie's path from the element upstream: the player opens movies by
// their names, so only a local file will do.
gchar* UpstreamPath(VeldrinDemux* self) {
    GstQuery* query = gst_query_new_uri();
    gchar* path = nullptr;
    if (gst_pad_peer_query(self->sinkpad, query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        // Gives null for a URI that is not a local file, which SinkActivateMode turns into its
        // error. The caller frees the result.
        if (uri) path = g_filename_from_uri(uri, nullptr, nullptr);
        g_free(uri);
    }
    gst_query_unref(query);
    return path;
}

gboolean SinkActivate(GstPad* pad, GstObject*) {
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = gst_pad_peer_query(pad, query) &&
                    gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                             GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    // Pull mode is preferred because upstream then pushes nothing. In push mode SinkChain turns
    // the data away; SinkActivateMode starts the same task for either.
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean SinkActivateMode(GstPad* pad, GstObject* parent, GstPadMode, gboolean active) {
    VeldrinDemux* self = VELDRIN_DEMUX(parent);
    if (active) {
        g_free(self->path);
        // Asked for at each activation, since the element may have been linked to another source
        // in the meantime.
        self->path = UpstreamPath(self);
        if (!self->path) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND,
                              ("veldrin movies play from local files only: the player knows a "
                               "movie by its file name."),
                              (nullptr));
            return FALSE;
        }
        self->fromMs = 0;
        self->fromSample = 0;
        self->stopping->store(false);
        return gst_pad_start_task(pad, (GstTaskFunction)Loop, pad, nullptr);
    }
    // The order matters: the kill frees a blocked read, gst_pad_stop_task then waits for Loop to
    // leave, and only after that are the descriptors closed and the process collected.
    StopStreaming(self);
    gboolean ok = gst_pad_stop_task(pad);
    ReapHelper(self);
    return ok;
}

// Pushed bytes are not needed: the helper reads the file itself.
GstFlowReturn SinkChain(GstPad*, GstObject*, GstBuffer* buffer) {
    gst_buffer_unref(buffer);
    // Tells upstream to stop sending.
    return GST_FLOW_EOS;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    // These describe the file's bytes and their flow, while the source pads get their own start,
    // caps, segment and end from Loop. Passed on, upstream's end-of-stream could close the pads
    // long before the movie is over.
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_EOS:
        case GST_EVENT_SEGMENT:
        case GST_EVENT_CAPS:
        case GST_EVENT_STREAM_START:
        case GST_EVENT_FLUSH_START:
        case GST_EVENT_FLUSH_STOP:
            gst_event_unref(event);
            return TRUE;
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

void ResetStream(VeldrinDemux* self) {
    if (self->videopad) {
        gst_flow_combiner_remove_pad(self->combiner, self->videopad);
        gst_element_remove_pad(GST_ELEMENT(self), self->videopad);
        // Cleared because PushToPads and the next AddPads go by these pointers.
        self->videopad = nullptr;
    }
    if (self->audiopad) {
        gst_flow_combiner_remove_pad(self->combiner, self->audiopad);
        gst_element_remove_pad(GST_ELEMENT(self), self->audiopad);
        self->audiopad = nullptr;
    }
    self->haveHeader = FALSE;
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->needSegment = TRUE;
    self->seqnum = 0;
    self->sentEos = FALSE;
    self->fromMs = 0;
    self->fromSample = 0;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    VeldrinDemux* self = VELDRIN_DEMUX(element);
    // Before the parent's handler, which activates the pads and so starts Loop; resetting
    // afterwards would race with it. On the way down the reset comes after the parent, when the
    // deactivation has stopped Loop and no thread uses the pads.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) ResetStream(self);
    GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(veldrin_demux_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) ResetStream(self);
    return ret;
}

}  // namespace

static void veldrin_demux_finalize(GObject* object) {
    VeldrinDemux* self = VELDRIN_DEMUX(object);
    // Does nothing if deactivation has already cleaned up: pid is then 0 and both descriptors are
    // -1.
    ReapHelper(self);
    g_free(self->path);
    gst_flow_combiner_free(self->combiner);
    delete self->stopping;
    G_OBJECT_CLASS(veldrin_demux_parent_class)->finalize(object);
}

static void veldrin_demux_class_init(VeldrinDemuxClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    object->finalize = veldrin_demux_finalize;
    element->change_state = ChangeState;
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &videoTemplate);
    gst_element_class_add_static_pad_template(element, &audioTemplate);
    gst_element_class_set_static_metadata(
        element, "veldrin movie demuxer", "Codec/Demuxer",
        "Plays a veldrin STM or LMS movie with the player itself: raw RGB pictures and mono "
        "16-bit sound, each at the time the player shows and plays it",
        "veldrin developers <veldrin@example.org>");
}

static void veldrin_demux_init(VeldrinDemux* self) {
    self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_activate_function(self->sinkpad, SinkActivate);
    gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
    // All four sink functions are set before the pad joins the element, so it is never activated
    // with the default ones.
    gst_pad_set_chain_function(self->sinkpad, SinkChain);
    gst_pad_set_event_function(self->sinkpad, SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->combiner = gst_flow_combiner_new();
    self->stopping = new std::atomic<bool>(false);
    // Zeroed memory is not enough here, as 0 is a valid descriptor and ReapHelper would close the
    // host program's standard input.
    self->fd = -1;
    self->in = -1;
    self->finished = FALSE;
    self->pid = 0;
    self->path = nullptr;
    self->videopad = nullptr;
    self->audiopad = nullptr;
    // Comes last, because it looks at the pad pointers and the combiner.
    ResetStream(self);
}

static gboolean PluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(veldrin_debug, "veldrin", 0, "veldrin movies");
    // The movies carry no mark of their own: the player knows them by their
    // names, and so does the type finding, from the file's extension (the
    // demuxer then checks the whole name, as the player does).
    GstCaps* stm = gst_caps_new_empty_simple(kStmCaps);
    GstCaps* lms = gst_caps_new_empty_simple(kLmsCaps);
    // With no find function given, the extension alone decides. The chain stops at the first
    // failure, and the plugin then does not load. The primary rank lets auto-pluggers such as
    // decodebin choose the demuxer by themselves.
    gboolean ok =
        gst_type_find_register(plugin, kStmCaps, GST_RANK_MARGINAL, nullptr, "stm,STM,Stm", stm,
                               nullptr, nullptr) &&
        gst_type_find_register(plugin, kLmsCaps, GST_RANK_MARGINAL, nullptr, "lms,LMS,Lms", lms,
                               nullptr, nullptr) &&
        gst_element_register(plugin, "veldrindemux", GST_RANK_PRIMARY, VELDRIN_TYPE_DEMUX);
    // Registration keeps its own reference to the caps, so these are released whether it succeeded
    // or not.
    gst_caps_unref(stm);
    gst_caps_unref(lms);
    return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, veldrin,
                  "veldrin's STM and LMS movies, played by the player itself", PluginInit,
                  PACKAGE_VERSION, "GPL", "veldrin", "https://veldrin.example.org")
