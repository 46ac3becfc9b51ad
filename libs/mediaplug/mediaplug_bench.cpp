// Movies through the plug-in against a bare GStreamer pipeline on the same
// file: the time from the play command to the first frame in the window,
// and the processor time one second of a 1920x1080 movie takes to be shown,
// with the frames shown against the frames the file holds.
#include "libs/mediaplug/mediaplug.h"

#include "libs/mediaplug/media_files_test_support.h"

#include "platform/testkit/temp_dir.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr UINT kFrameMessage = WM_USER + 1; // the plug-in's own frame notice

// Members are built in declaration order: the directory first, then the two paths inside it, then
// ok, which makes the clips. Moving ok up would use paths that do not exist yet. makeClip gives
// back an empty string on success, and the full-size clip is not tried when the small one fails.
struct Files {
    testkit::TempDir dir;
    std::string small = (dir.path() / "small.avi").string();
    std::string full = (dir.path() / "full.avi").string();
    bool ok = mediatest::makeClip(small, 30).empty() && mediatest::makeClip(full, 30, 1920, 1080).empty();
};
// Built on the first call and kept until exit, so the benchmarks share one pair of clips and
// making them falls outside the timed sections.
Files& files() {
    static Files f;
    return f;
}

int g_frames = 0;
WNDPROC g_videoProc = nullptr;
// The plug-in's own procedure runs first, so a frame counts only once its notice has been handled.
LRESULT CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    LRESULT r = CallWindowProcA(g_videoProc, w, m, wp, lp);
    if (m == kFrameMessage)
        ++g_frames;
    return r;
}

LRESULT HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

// One window serves all runs. It has to be shown, since the video windows are opened with it as
// their parent.
HWND host() {
    static HWND h = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "MediaPlugBenchHost";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "MediaPlugBenchHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 1920,
                               1080, nullptr, nullptr, nullptr, nullptr);
    }();
    return h;
}

// The process clock adds up the time of all threads, so decoding done on GStreamer's threads is
// counted along with the painting here.
double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The host is both parent and notify window; with a notify window given, the play command returns
// at once instead of at the end of the movie. The counting procedure goes in before any play, so
// the first frame is not missed. g_videoProc holds one procedure, so only one object may be open
// at a time, and the caller destroys it.
DWORD openShown(const std::string& file) {
    DWORD id = VmpCreateMediaObj(file.c_str(), 0, 1159, host(), host(), WM_USER + 77);
    auto video = reinterpret_cast<HWND>(VmpMediaQuery(id, VMP_Q_VIDEO_WINDOW, 0));
    ShowWindow(video, SW_SHOW);
    g_videoProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(video, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
    return id;
}

void BM_FirstFrame_Plugin(benchmark::State& state) {
    setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
    if (!files().ok) {
        state.SkipWithError("gst-launch-1.0 could not make the clips");
        return;
    }
    for (auto _ : state) {
        DWORD id = openShown(files().small);
        // Cleared after opening and before the clock starts, so only frames of this play can end
        // the wait.
        g_frames = 0;
        auto start = std::chrono::steady_clock::now();
        VmpMediaCmd(id, VMP_CMD_PLAY, 0);
        // Frame notices are window messages, so this thread must keep pumping or the count would
        // never move.
        mediatest::pumpUntil([] { return g_frames > 0; }, 5000);
        auto took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        VmpDestroyMediaObj(id);
    }
}
// Manual time means that only the span handed to SetIterationTime is reported; opening and
// destroying the object stay out of it.
BENCHMARK(BM_FirstFrame_Plugin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The peer: playbin into an appsink, prerolled the same way, up to the
// first frame handed over.
void BM_FirstFrame_BareGStreamer(benchmark::State& state) {
    if (!files().ok) {
        state.SkipWithError("gst-launch-1.0 could not make the clips");
        return;
    }
    // Further calls in the same process do nothing, so it does not matter whether GStreamer is
    // already initialised.
    gst_init(nullptr, nullptr);
    for (auto _ : state) {
        GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
        g_object_set(sink, "caps", caps, "sync", TRUE, nullptr);
        // The sink keeps its own reference to the caps, so this one can go.
        gst_caps_unref(caps);
        gchar* uri = gst_filename_to_uri(files().small.c_str(), nullptr);
        // The pipeline takes over the new sink's floating reference, which is why only the
        // pipeline is released at the end.
        g_object_set(pipeline, "uri", uri, "video-sink", sink, nullptr);
        g_free(uri);
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        // Waits for the preroll, at most ten seconds, so the clock starts with the file opened and
        // the first picture decoded.
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        auto start = std::chrono::steady_clock::now();
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        auto took = std::chrono::steady_clock::now() - start;
        if (sample)
            gst_sample_unref(sample);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        // An element must be back in the NULL state before its last reference goes.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}
BENCHMARK(BM_FirstFrame_BareGStreamer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One second of 1920x1080 at 30 frames a second, shown in the window:
// processor time per second of movie, and the frames shown of the 30.
void BM_Playback1080p_Plugin(benchmark::State& state) {
    setenv("PGT_AUDIO_SINK", "fakesink sync=true", 1);
    if (!files().ok) {
        state.SkipWithError("gst-launch-1.0 could not make the clips");
        return;
    }
    double cpu = 0;
    int shown = 0, runs = 0;
    for (auto _ : state) {
        DWORD id = openShown(files().full);
        std::atomic<bool> ended{false};
        g_frames = 0;
        // Taken after opening, so the figure covers playing alone: decoding, conversion and
        // painting.
        double before = cpuSeconds();
        VmpMediaCmd(id, VMP_CMD_PLAY, 0);
        mediatest::pumpUntil([&] { return VmpMediaQuery(id, VMP_Q_MODE, 0) != VMP_MODE_PLAYING; },
                             10000);
        cpu += cpuSeconds() - before;
        shown += g_frames;
        ++runs;
        VmpDestroyMediaObj(id);
    }
    // The movie lasts 30 / 30 = 1 second, so time per run is also time per second of movie. Runs
    // showing 30, 30 and 27 frames would give 87 / 3 = 29 for frames_shown.
    state.counters["cpu_s_per_movie_s"] = cpu / runs;
    state.counters["frames_shown"] = double(shown) / runs;
    state.counters["frames_in_file"] = 30;
}
BENCHMARK(BM_Playback1080p_Plugin)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
