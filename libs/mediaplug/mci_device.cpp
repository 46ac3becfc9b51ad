/*
 * Opens a media file in a playbin pipeline, waits until it is prerolled and paused, then plays,
 * pauses and seeks it through state changes and flushing seeks. Pictures go from the appsink, on a
 * streaming thread, into one shared frame under the mutex, and takeFrame hands the newest to the
 * owner. An end of stream or an error is caught on the thread that posts it; it goes to the end
 * handler or, while m_waiting is set, stays on the bus for Open or playAndWait to read.
 */
#include "libs/mediaplug/mci_device.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace mediaplug {

namespace {

std::once_flag g_gstOnce;
std::atomic<uint16_t> g_nextDeviceId{0};

// How long an open may take to preroll before the file counts as unplayable.
constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;

// GStreamer must be initialised before its other calls, and the once flag keeps this to a single
// gst_init even when several threads open devices.
void initGst() {
    std::call_once(g_gstOnce, [] { gst_init(nullptr, nullptr); });
}

// The audio output: the launch line PGT_AUDIO_SINK names, else the default.
GstElement* makeAudioSink() {
    const char* line = std::getenv("PGT_AUDIO_SINK");
    if (line && *line) {
        GError* error = nullptr;
        // TRUE gives the bin ghost pads for its unlinked ends, which playbin needs to link to it.
        // A null result makes Open fail with MCIERR_DEVICE_FAILED.
        GstElement* sink = gst_parse_bin_from_description(line, TRUE, &error);
        if (error)
            g_error_free(error);
        return sink;
    }
    return gst_element_factory_make("autoaudiosink", nullptr);
}

// A resource that is missing or cannot be opened for reading becomes MCIERR_FILE_NOT_FOUND; other
// errors, such as a failed decode, stay MCIERR_CANNOT_LOAD. The caller still has to unref the
// message.
int errorOf(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    int code = MCIERR_CANNOT_LOAD;
    if (error && error->domain == GST_RESOURCE_ERROR &&
        (error->code == GST_RESOURCE_ERROR_NOT_FOUND || error->code == GST_RESOURCE_ERROR_OPEN_READ))
        code = MCIERR_FILE_NOT_FOUND;
    if (error)
        g_error_free(error);
    return code;
}

} // namespace

// Numbers without their own case, MCIERR_DEVICE_FAILED among them, get the general text, so the
// result is never null.
const char* MciErrorText(int error) {
    switch (error) {
    case MCIERR_FILE_NOT_FOUND:
        return "The file cannot be found or opened.";
    case MCIERR_CANNOT_LOAD:
        return "The file is not a media file that can be played.";
    case MCIERR_UNSUPPORTED_FLAG:
        return "The device does not support this request.";
    default:
        return "The media device failed.";
    }
}

int MciDevice::Open(const std::string& file, std::unique_ptr<MciDevice>* out) {
    // Cleared first, so *out is null after every failed open.
    out->reset();
    initGst();
    // This only converts the name; a file that does not exist is noticed later, when the preroll
    // fails.
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    if (!uri)
        return MCIERR_FILE_NOT_FOUND;
    std::unique_ptr<MciDevice> d(new MciDevice);
    d->m_pipeline = gst_element_factory_make("playbin", nullptr);
    d->m_videoSink = gst_element_factory_make("appsink", nullptr);
    GstElement* audio = makeAudioSink();
    if (!d->m_pipeline || !d->m_videoSink || !audio) {
        // The sinks do not belong to the pipeline yet, so they are released by hand. Clearing
        // m_videoSink keeps the destructor from releasing it a second time.
        g_free(uri);
        if (d->m_videoSink)
            gst_object_unref(d->m_videoSink);
        d->m_videoSink = nullptr;
        if (audio)
            gst_object_unref(audio);
        return MCIERR_DEVICE_FAILED;
    }
    // Fixing the format makes playbin convert every picture to 4 bytes a pixel, the layout
    // onSample copies.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    gst_app_sink_set_caps(GST_APP_SINK(d->m_videoSink), caps);
    gst_caps_unref(caps);
    g_object_set(d->m_videoSink, "sync", TRUE, "max-buffers", 2u, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer self) {
        return GstFlowReturn(onSample(sink, self, false));
    };
    // A paused movie (opened, sought, or previewed) shows its still picture.
    callbacks.new_preroll = [](GstAppSink* sink, gpointer self) {
        return GstFlowReturn(onSample(sink, self, true));
    };
    // The callbacks keep the raw device pointer. It stays valid when the unique_ptr moves to *out,
    // because the object itself does not move.
    gst_app_sink_set_callbacks(GST_APP_SINK(d->m_videoSink), &callbacks, d.get(), nullptr);
    // playbin takes over the sink's floating reference; this extra one belongs to the device and
    // is dropped in its destructor.
    gst_object_ref(d->m_videoSink);
    g_object_set(d->m_pipeline, "uri", uri, "video-sink", d->m_videoSink, "audio-sink", audio,
                 nullptr);
    g_free(uri);
    GstBus* bus = gst_element_get_bus(d->m_pipeline);
    gst_bus_set_sync_handler(
        bus, [](GstBus* b, GstMessage* m, gpointer self) { return GstBusSyncReply(onBusSync(b, m, self)); },
        d.get(), nullptr);
    gst_object_unref(bus);

    // Must be set before the state change: otherwise onBusSync would drop a preroll error and the
    // reason for the failure would be lost.
    d->m_waiting = true;
    gst_element_set_state(d->m_pipeline, GST_STATE_PAUSED);
    GstState state = GST_STATE_NULL;
    GstStateChangeReturn r = gst_element_get_state(d->m_pipeline, &state, nullptr, kPrerollTimeout);
    // ASYNC here means the preroll was still unfinished at the timeout. Without an error on the
    // bus the answer is MCIERR_CANNOT_LOAD.
    if (r == GST_STATE_CHANGE_FAILURE || r == GST_STATE_CHANGE_ASYNC) {
        int error = MCIERR_CANNOT_LOAD;
        GstBus* b = gst_element_get_bus(d->m_pipeline);
        if (GstMessage* m = gst_bus_pop_filtered(b, GST_MESSAGE_ERROR)) {
            error = errorOf(m);
            gst_message_unref(m);
        }
        gst_object_unref(b);
        return error;
    }
    gint videos = 0, audios = 0;
    g_object_get(d->m_pipeline, "n-video", &videos, "n-audio", &audios, nullptr);
    d->m_hasVideo = videos > 0;
    d->m_hasAudio = audios > 0;
    if (d->m_hasVideo) {
        GstPad* pad = gst_element_get_static_pad(d->m_videoSink, "sink");
        // After the preroll the sink pad carries the negotiated caps, so the size is known before
        // the first play.
        if (GstCaps* c = pad ? gst_pad_get_current_caps(pad) : nullptr) {
            GstStructure* s = gst_caps_get_structure(c, 0);
            gst_structure_get_int(s, "width", &d->m_width);
            gst_structure_get_int(s, "height", &d->m_height);
            gst_caps_unref(c);
        }
        if (pad)
            gst_object_unref(pad);
    }
    if (!d->m_hasVideo && !d->m_hasAudio)
        return MCIERR_CANNOT_LOAD;
    // Messages from the open stay on the bus; only the play's end counts.
    GstBus* b = gst_element_get_bus(d->m_pipeline);
    gst_bus_set_flushing(b, TRUE);
    gst_bus_set_flushing(b, FALSE);
    gst_object_unref(b);
    d->m_waiting = false;
    // Id 0 is skipped: after 65535 the 16-bit counter wraps to 0, and the second increment gives
    // 1.
    uint16_t id = ++g_nextDeviceId;
    if (id == 0)
        id = ++g_nextDeviceId;
    d->m_id = id;
    *out = std::move(d);
    return 0;
}

// Going to the NULL state stops the streaming threads, whose callbacks use this object, before its
// members vanish. For that reason a device must not be destroyed from one of its own handlers.
MciDevice::~MciDevice() {
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    if (m_videoSink)
        gst_object_unref(m_videoSink);
}

void MciDevice::setEndHandler(std::function<void(int)> handler) {
    std::lock_guard lock(m_mutex);
    m_onEnd = std::move(handler);
}

void MciDevice::setFrameHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_onFrame = std::move(handler);
}

int MciDevice::onBusSync(GstBus*, GstMessage* message, void* self) {
    auto* d = static_cast<MciDevice*>(self);
    GstMessageType type = GST_MESSAGE_TYPE(message);
    // Other messages are dropped at once, since no loop reads the bus and they would pile up.
    if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR)
        return GST_BUS_DROP;
    if (d->m_waiting)
        return GST_BUS_PASS; // an open or a waiting play takes it from the bus
    d->m_ended = true;
    std::function<void(int)> handler;
    {
        // The handler is copied under the lock and called outside it, so it may call back into the
        // device without a deadlock.
        std::lock_guard lock(d->m_mutex);
        handler = d->m_onEnd;
    }
    if (handler)
        handler(type == GST_MESSAGE_EOS ? MCI_NOTIFY_SUCCESSFUL : MCI_NOTIFY_ERROR);
    return GST_BUS_DROP;
}

int MciDevice::onSample(void* sink, void* self, bool preroll) {
    auto* d = static_cast<MciDevice*>(self);
    auto* appSink = static_cast<GstAppSink*>(sink);
    GstSample* sample = preroll ? gst_app_sink_pull_preroll(appSink) : gst_app_sink_pull_sample(appSink);
    if (!sample)
        return GST_FLOW_EOS;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    int w = 0, h = 0;
    if (caps) {
        GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
    }
    GstMapInfo map;
    std::function<void()> handler;
    if (buffer && w > 0 && h > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // The stride is derived from the mapped size: 320 by 240 in 307200 bytes gives 1280, equal
        // to the row. A larger stride means padding, which the row-by-row copy leaves out; a
        // smaller one skips the picture.
        size_t row = size_t(w) * 4, stride = h > 0 ? map.size / size_t(h) : 0;
        if (stride >= row) {
            std::lock_guard lock(d->m_mutex);
            d->m_frame.width = w;
            d->m_frame.height = h;
            d->m_frame.bits.resize(row * size_t(h));
            for (int y = 0; y < h; ++y)
                std::memcpy(d->m_frame.bits.data() + row * size_t(y), map.data + stride * size_t(y), row);
            d->m_frameNew = true;
            handler = d->m_onFrame;
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    if (handler)
        handler();
    return GST_FLOW_OK;
}

int MciDevice::play() {
    // Cleared before the state change, so that a very early end is not overwritten.
    m_ended = false;
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return MCIERR_DEVICE_FAILED;
    return 0;
}

int MciDevice::playAndWait() {
    m_waiting = true;
    m_ended = false;
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // Turning flushing on empties the bus and turning it off reopens it, so an old end message
    // cannot finish this wait.
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    int rc = 0;
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        rc = MCIERR_DEVICE_FAILED;
    } else if (GstMessage* m = gst_bus_timed_pop_filtered(
                   bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
            rc = errorOf(m);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    m_ended = true;
    m_waiting = false;
    return rc;
}

int MciDevice::stop() {
    if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return MCIERR_DEVICE_FAILED;
    return 0;
}

int MciDevice::seek(int64_t ms) {
    if (ms < 0)
        ms = 0;
    // An ended pipeline is still in the PLAYING state, so clearing this makes playing() true again
    // after a seek.
    m_ended = false;
    bool ok = gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                      GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                      ms * GST_MSECOND);
    // A flushing seek prerolls anew; waiting for it lets position() and the still picture follow
    // the new place.
    if (ok)
        gst_element_get_state(m_pipeline, nullptr, nullptr, kPrerollTimeout);
    return ok ? 0 : MCIERR_DEVICE_FAILED;
}

int64_t MciDevice::position() const {
    gint64 at = 0;
    if (!gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &at) || at < 0)
        return 0;
    return at / GST_MSECOND;
}

int64_t MciDevice::length() const {
    gint64 total = 0;
    if (!gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &total) || total < 0)
        return 0;
    return total / GST_MSECOND;
}

bool MciDevice::playing() const {
    GstState now = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    // A timeout of 0 asks without blocking. A pending state counts as the current one, so
    // playing() is true right after play().
    gst_element_get_state(m_pipeline, &now, &pending, 0);
    GstState target = pending != GST_STATE_VOID_PENDING ? pending : now;
    return target == GST_STATE_PLAYING && !m_ended;
}

bool MciDevice::takeFrame(MciFrame* out) {
    std::lock_guard lock(m_mutex);
    if (!m_frameNew)
        return false;
    m_frameNew = false;
    // The caller's older buffer takes the next frame: no copy per frame.
    std::swap(out->bits, m_frame.bits);
    out->width = m_frame.width;
    out->height = m_frame.height;
    return true;
}

} // namespace mediaplug
