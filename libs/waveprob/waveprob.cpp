/*
 * Starts GStreamer if the process has not yet done so, then makes one of two checks: it brings up
 * the sink line from the environment, or it lists the audio sink devices. A named sink decides
 * alone, so its failure gives 0 without a look at the devices. The load and unload hooks hold a
 * runtime library while this one is loaded.
 */
#include "libs/waveprob/waveprob.h"

#include "platform/win32/kernel.h"

#include <gst/gst.h>

#include <cfenv>
#include <cstdlib>

namespace {

bool sinkComesUp(const char* line) {
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(line, TRUE, &error);
    if (error)
        g_error_free(error);
    if (!sink)
        return false;
    // The parsed bin starts with a floating reference. Taking it makes the unref below release the
    // bin, which must be back in the NULL state by then.
    gst_object_ref_sink(sink);
    bool ready = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return ready;
}

bool deviceListed() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
    bool found = false;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        found = devices != nullptr;
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

// Loading keeps the runtime additions loaded with this library; both ends
// leave the floating-point exceptions masked.
HMODULE g_runtime = nullptr;

__attribute__((constructor)) void onLoad() {
    g_runtime = LoadLibraryA("VRCRT32.DLL");
    fedisableexcept(FE_ALL_EXCEPT);
}

__attribute__((destructor)) void onUnload() {
    if (g_runtime)
        FreeLibrary(g_runtime);
    g_runtime = nullptr;
    fedisableexcept(FE_ALL_EXCEPT);
}

} // namespace

extern "C" int Os2QueryWaveDevice() {
    // gst_init_check reports a failure, where gst_init would end the process.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        return 0;
    const char* line = std::getenv("PGT_AUDIO_SINK");
    if (line && *line)
        return sinkComesUp(line) ? 1 : 0;
    return deviceListed() ? 1 : 0;
}
