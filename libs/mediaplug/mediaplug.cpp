// The plug-in's media objects: one record per object in a ring with a
// sentinel, ids counted from 1 and never given twice, and two windows per
// object that wants them: the video window (a child of the caller's window
// that shows the picture and runs the repeats) and a hidden notify window
// that takes the device's notifications from the streaming threads and
// hands them to the video window on the caller's thread.
#include "libs/mediaplug/mediaplug.h"

#include "libs/mediaplug/mci_device.h"

#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/user.h"

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <memory>
#include <string>

using mediaplug::MciDevice;

namespace {

// The device's notification as the notify window receives it (code, device
// id), and as the video window receives it from there.
constexpr UINT MM_MCINOTIFY = 0x0500;
// NotifyWndProc sends this with the notification code in the first parameter; it leads to
// onPlayEnded.
constexpr UINT WMU_VIDEO_NOTIFY = WM_USER;
constexpr UINT WMU_VIDEO_FRAME = WM_USER + 1;

const char kVideoClass[] = "MediaObjWndClass";
const char kNotifyClass[] = "NotifyObjWindow";

// One media object. The record owns the device and is used on the caller's thread, except for
// framePosted, which the frame handler also sets on a streaming thread. repeatCount is the
// setting, while remaining counts down during a request.
struct PlugMediaRecord {
    PlugMediaRecord* next = nullptr;
    DWORD id = 0;
    HWND videoWindow = nullptr;
    HWND notifyWindow = nullptr;
    HWND notifyObjWindow = nullptr;
    UINT notifyMessage = 0;
    WORD deviceId = 0;
    LONG deviceType = 0;
    LONG repeatCount = 1;
    LONG remaining = 0;
    int64_t startPosition = 0;
    LONG naturalWidth = 0;
    LONG naturalHeight = 0;
    std::unique_ptr<MciDevice> device;
    mediaplug::MciFrame shown; // the frame on the screen, for repainting
    // True while a frame message is waiting in the queue, so a slow caller gets one message
    // instead of one per frame.
    std::atomic<bool> framePosted{false};
};

// What the video window needs to report an end. The window owns it through its user data and frees
// it in WM_DESTROY, so it goes away even when the parent window is destroyed before the media
// object.
struct PlugNotifyLink {
    HWND notifyWindow;
    UINT notifyMessage;
    PlugMediaRecord* record;
};

PlugMediaRecord g_head; // sentinel of the ring
bool g_ringReady = false;
DWORD g_lastId = 0;
ATOM g_videoAtom = 0;
bool g_notifyClassPending = true;

// An empty ring is the sentinel pointing at itself. Repeated calls do nothing, so entries can call
// this without knowing whether onLoad has run.
void ensureRing() {
    if (!g_ringReady) {
        g_head.next = &g_head;
        g_ringReady = true;
    }
}

PlugMediaRecord* find(DWORD id) {
    ensureRing();
    // 0 is the sentinel's own id and the answer of a failed create, so it matches no object.
    if (id == 0)
        return nullptr;
    for (PlugMediaRecord* r = g_head.next; r != &g_head; r = r->next)
        if (r->id == id)
            return r;
    return nullptr;
}

void unlink(PlugMediaRecord* record) {
    // The links run one way, so the walk looks for the predecessor. A record that is not in the
    // ring leaves it unchanged.
    for (PlugMediaRecord* p = &g_head; p->next != &g_head; p = p->next)
        if (p->next == record) {
            p->next = record->next;
            return;
        }
}

// A failing device request is shown at once, modally, before the call returns.
void showError(const char* label, int error) {
    char text[512];
    std::snprintf(text, sizeof text, "%s : Error ID %d\n%s", label, error,
                  mediaplug::MciErrorText(error));
    MessageBoxA(nullptr, text, "MCI Error", MB_ICONEXCLAMATION);
}

void paintFrame(PlugMediaRecord* r, HDC dc, const mediaplug::MciFrame& f) {
    RECT client{};
    GetClientRect(r->videoWindow, &client);
    // Rows of 32-bit pixels are always a multiple of 4 bytes, so the packed rows of MciFrame fit
    // the bitmap layout without padding.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = f.width;
    bi.bmiHeader.biHeight = -f.height; // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // A client area of the picture's own size gets a plain copy; otherwise the picture is
    // stretched to fill it, and its proportions follow the window.
    int cw = client.right - client.left, ch = client.bottom - client.top;
    if (cw == f.width && ch == f.height)
        SetDIBitsToDevice(dc, 0, 0, DWORD(f.width), DWORD(f.height), 0, 0, 0, UINT(f.height),
                          f.bits.data(), &bi, DIB_RGB_COLORS);
    else
        StretchDIBits(dc, 0, 0, cw, ch, 0, 0, f.width, f.height, f.bits.data(), &bi,
                      DIB_RGB_COLORS, SRCCOPY);
}

int startPlay(PlugMediaRecord* r) {
    // Without a notify window nothing could receive the end, so the call blocks until playback is
    // over, and the repeat count has no effect.
    int error = r->notifyObjWindow ? r->device->play() : r->device->playAndWait();
    if (error)
        showError("MCI_PLAY", error);
    return error;
}

// The end of one play: repeat from the start position, or tell the caller.
void onPlayEnded(HWND window, PlugNotifyLink* link, int code) {
    PlugMediaRecord* r = link->record;
    if (code == mediaplug::MCI_NOTIFY_SUCCESSFUL && r && r->device) {
        // With repeatCount 3 the ends take remaining from 3 to 2 and to 1, each starting another
        // play, then to 0, which tells the caller: three plays in all. A remaining of 0 at this
        // point repeats without limit, as the count is not touched.
        bool again = r->remaining == 0;
        if (!again && --r->remaining >= 1)
            again = true;
        if (again) {
            r->device->seek(r->startPosition);
            startPlay(r);
            return;
        }
    } else if (code != mediaplug::MCI_NOTIFY_ERROR) {
        return;
    }
    // A failed stream ends the request too: the caller must not wait forever.
    if (link->notifyWindow)
        SendMessageA(link->notifyWindow, link->notifyMessage, VMP_NOTIFY_ENDED, 0);
    (void)window;
}

LRESULT VideoWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* link = reinterpret_cast<PlugNotifyLink*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WMU_VIDEO_NOTIFY:
        if (link && link->notifyWindow)
            onPlayEnded(window, link, int(LOWORD(wParam)));
        // The caller may destroy the media object while handling its message, which frees link and
        // record, so neither is used after onPlayEnded.
        return 0;
    case WMU_VIDEO_FRAME:
        if (link && link->record && link->record->device) {
            PlugMediaRecord* r = link->record;
            // Cleared before the frame is taken: a frame arriving in between then posts a new
            // message. In the reverse order its message could be lost.
            r->framePosted = false;
            // The frame is taken even when the window is hidden, so that a later WM_PAINT shows
            // the newest picture.
            if (r->device->takeFrame(&r->shown) && IsWindowVisible(window)) {
                HDC dc = GetDC(window);
                paintFrame(r, dc, r->shown);
                ReleaseDC(window, dc);
            }
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        // The still picture of an open movie came before its window showed.
        if (link && link->record && link->record->device)
            link->record->device->takeFrame(&link->record->shown);
        if (link && link->record && !link->record->shown.bits.empty())
            paintFrame(link->record, dc, link->record->shown);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DESTROY:
        // Messages that still arrive during destruction then find no link instead of a freed one.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        delete link;
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT NotifyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY) {
        // The slot holds the video window, or null if that could not be created, in which case the
        // notification is dropped.
        if (HWND video = reinterpret_cast<HWND>(GetWindowLongPtrA(window, 0)))
            return SendMessageA(video, WMU_VIDEO_NOTIFY, LOWORD(wParam), LOWORD(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HINSTANCE moduleInstance() {
    return GetModuleHandleA(nullptr);
}

bool registerVideoClass() {
    // The atom doubles as the registered mark; after a failure it stays 0 and the next object
    // tries again.
    if (g_videoAtom)
        return true;
    WNDCLASSA wc{};
    wc.lpfnWndProc = VideoWndProc;
    wc.hInstance = moduleInstance();
    // With a null brush the background is not erased, which avoids flicker between frames.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = kVideoClass;
    g_videoAtom = RegisterClassA(&wc);
    return g_videoAtom != 0;
}

bool registerNotifyClass() {
    if (!g_notifyClassPending)
        return true;
    WNDCLASSA wc{};
    wc.lpfnWndProc = NotifyWndProc;
    wc.cbWndExtra = 4;
    wc.hInstance = moduleInstance();
    wc.lpszClassName = kNotifyClass;
    if (!RegisterClassA(&wc))
        return false;
    g_notifyClassPending = false;
    return true;
}

// The order matters. A handler already running on a streaming thread may still use the record and
// post to its windows, so the device is closed first, then the windows go, and the record is freed
// last.
void destroyRecord(PlugMediaRecord* r) {
    if (r->device)
        r->device->setEndHandler(nullptr);
    if (r->device)
        r->device->setFrameHandler(nullptr);
    r->device.reset(); // closes the device; its threads are gone after this
    if (r->videoWindow && IsWindow(r->videoWindow))
        DestroyWindow(r->videoWindow);
    if (r->notifyObjWindow && IsWindow(r->notifyObjWindow))
        DestroyWindow(r->notifyObjWindow);
    delete r;
}

void maskFPExceptions() {
    // Floating-point errors then yield NaN or infinity instead of raising a signal.
    fedisableexcept(FE_ALL_EXCEPT);
}

// Loading keeps the runtime additions loaded with this library; both ends
// leave the floating-point exceptions masked.
HMODULE g_runtime = nullptr;

__attribute__((constructor)) void onLoad() {
    ensureRing();
    g_notifyClassPending = true;
    g_runtime = LoadLibraryA("VRCRT32.DLL");
    maskFPExceptions();
}

__attribute__((destructor)) void onUnload() {
    if (g_runtime)
        FreeLibrary(g_runtime);
    g_runtime = nullptr;
    maskFPExceptions();
}

} // namespace

extern "C" {

// Answers the new object's id, or 0 after showing the error. Without a video stream or a notify
// window no windows are made, and playing blocks.
DWORD VmpCreateMediaObj(const char* fileName, WORD deviceType, WORD, HWND parent,
                        HWND notifyWindow, WORD notifyMessage) {
    (void)deviceType; // the device follows from the file's streams
    ensureRing();
    auto* r = new PlugMediaRecord;
    r->notifyWindow = notifyWindow;
    r->notifyMessage = notifyMessage;
    int error = MciDevice::Open(fileName ? fileName : "", &r->device);
    // The record is not in the ring yet and has no windows, so deleting it is enough.
    if (error) {
        showError("MCI_OPEN failed", error);
        delete r;
        return 0;
    }
    r->deviceId = r->device->id();
    r->deviceType = r->device->hasVideo() ? VMP_DEVICE_VIDEO : VMP_DEVICE_WAVE;
    if (r->deviceType == VMP_DEVICE_VIDEO || notifyWindow) {
        bool video = r->deviceType == VMP_DEVICE_VIDEO;
        // Sound with a listener also gets a video window, 1 by 1 and not shown, because the
        // repeats run in its window procedure.
        int w = video ? r->device->width() : 1, h = video ? r->device->height() : 1;
        if (registerVideoClass())
            r->videoWindow = CreateWindowExA(0, kVideoClass, "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0,
                                             w, h, parent, nullptr, moduleInstance(), nullptr);
        if (registerNotifyClass())
            r->notifyObjWindow = CreateWindowExA(0, kNotifyClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                                 nullptr, moduleInstance(), nullptr);
        if (r->notifyObjWindow)
            SetWindowLongPtrA(r->notifyObjWindow, 0, reinterpret_cast<LONG_PTR>(r->videoWindow));
        if (r->videoWindow)
            SetWindowLongPtrA(r->videoWindow, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  new PlugNotifyLink{notifyWindow, notifyMessage, r}));
        if (video) {
            r->naturalWidth = w;
            r->naturalHeight = h;
        }
        HWND notifyObj = r->notifyObjWindow;
        WORD device = r->deviceId;
        if (notifyObj)
            r->device->setEndHandler([notifyObj, device](int code) {
                PostMessageA(notifyObj, MM_MCINOTIFY, WPARAM(code), LPARAM(device));
            });
        if (video && r->videoWindow) {
            HWND videoWindow = r->videoWindow;
            // The raw record pointer is valid here because destroyRecord closes the device before
            // it frees the record.
            r->device->setFrameHandler([r, videoWindow] {
                if (!r->framePosted.exchange(true))
                    PostMessageA(videoWindow, WMU_VIDEO_FRAME, 0, 0);
            });
        }
    }
    // The record joins the ring last, so find cannot return a half-built one.
    r->id = ++g_lastId;
    r->next = g_head.next;
    g_head.next = r;
    return r->id;
}

LONG_PTR VmpDestroyMediaObj(DWORD id) {
    PlugMediaRecord* r = find(id);
    if (!r)
        return 0;
    // Taken out of the ring first, so that a call made while the windows are being destroyed no
    // longer finds it.
    unlink(r);
    destroyRecord(r);
    return 1;
}

LONG_PTR VmpMediaCmd(DWORD id, WORD command, LONG_PTR value) {
    PlugMediaRecord* r = find(id);
    if (!r)
        return 0;
    switch (command) {
    case VMP_CMD_PLAY:
        // Play answers the device's error number, 0 on success, while stop and seek answer 1 on
        // success. Repeats return to the position held now: after a seek to 2000 each repeat
        // starts at 2000 ms.
        r->remaining = r->repeatCount;
        r->startPosition = r->device->position();
        return startPlay(r);
    case VMP_CMD_STOP:
        if (int error = r->device->stop()) {
            showError("MCI_STOP", error);
            return 0;
        }
        r->remaining = 1; // a completion still under way ends the request
        return 1;
    case VMP_CMD_SEEK:
        // A negative position becomes 0 in the device. The repeat count and the start position for
        // repeats stay as they were.
        if (int error = r->device->seek(value)) {
            showError("MCI_SEEK", error);
            return 0;
        }
        return 1;
    default:
        return -1;
    }
}

LONG_PTR VmpMediaQuery(DWORD id, WORD item, LONG_PTR value) {
    PlugMediaRecord* r = find(id);
    if (!r)
        return 0;
    switch (item) {
    case VMP_Q_OPEN:
        return r->deviceId != 0 ? 1 : 0;
    case VMP_Q_CAPS: {
        // A silent video gives 0x77, a video with sound 0x777 and sound alone 0x700.
        LONG caps = 0;
        if (r->device->hasVideo())
            caps |= VMP_CAP_PICTURE | 0x02 | VMP_CAP_PICTURE_PRESENT | VMP_CAP_MOVING | 0x20 |
                    VMP_CAP_MOVING_PRESENT;
        if (r->device->hasAudio())
            caps |= VMP_CAP_AUDIO;
        return caps;
    }
    case VMP_Q_DEVTYPE:
        return r->deviceType;
    case VMP_Q_VIDEO_WINDOW:
        // Sound answers -1 even when it has the hidden window for its repeats.
        return r->deviceType == VMP_DEVICE_VIDEO ? reinterpret_cast<LONG_PTR>(r->videoWindow) : -1;
    case VMP_Q_STATUS:
        // The media starts at 0: the start is 0 and the end is the length.
        if (value == 1)
            return 0;
        if (value == 2)
            return LONG_PTR(r->device->length());
        return LONG_PTR(r->device->position());
    case VMP_Q_MODE:
        return r->device->playing() ? VMP_MODE_PLAYING : VMP_MODE_STOPPED;
    case VMP_Q_NATURAL_SIZE:
        // A picture of 320 by 240 gives 0x00F00140; sound gives 0.
        return LONG_PTR((uint32_t(r->naturalHeight & 0xFFFF) << 16) | uint32_t(r->naturalWidth & 0xFFFF));
    default:
        return -1;
    }
}

LONG_PTR VmpMediaConfig(DWORD id, WORD item, LONG_PTR value) {
    PlugMediaRecord* r = find(id);
    if (!r || item != 1)
        return 0;
    // Takes effect at the next play command, which copies it to remaining. 0 repeats until
    // stopped, and a negative count plays once.
    r->repeatCount = LONG(value);
    return 1;
}

// Nothing is left to do in these two entries: onLoad and onUnload run by themselves with the
// library.
void InitVmpDll() {}
void FiniVmpDll() {}

} // extern "C"
