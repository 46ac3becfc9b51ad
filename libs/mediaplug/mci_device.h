// One open media device of the plug-in: a GStreamer playbin prerolled on a
// file, with its picture delivered frame by frame and its end of stream
// reported from the streaming thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace mediaplug {

// Error numbers of the device layer and their texts.
inline constexpr int MCIERR_FILE_NOT_FOUND = 5018;
inline constexpr int MCIERR_CANNOT_LOAD = 5006;
inline constexpr int MCIERR_DEVICE_FAILED = 5026;
inline constexpr int MCIERR_UNSUPPORTED_FLAG = 5065;
const char* MciErrorText(int error);

// Notification codes handed to the end callback.
inline constexpr int MCI_NOTIFY_SUCCESSFUL = 0;
inline constexpr int MCI_NOTIFY_ERROR = 2;

struct MciFrame {
    std::vector<uint8_t> bits; // 32-bit BGRx rows, top row first
    int width = 0;
    int height = 0;
};

class MciDevice {
public:
    // Opens the file and prerolls it; 0 or an error number.
    static int Open(const std::string& file, std::unique_ptr<MciDevice>* out);
    ~MciDevice();
    MciDevice(const MciDevice&) = delete;
    MciDevice& operator=(const MciDevice&) = delete;

    bool hasVideo() const { return m_hasVideo; }
    bool hasAudio() const { return m_hasAudio; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    uint16_t id() const { return m_id; }

    // Called on a streaming thread: the end of the stream (or its failure)
    // and a new frame. Set before playing.
    void setEndHandler(std::function<void(int code)> handler);
    void setFrameHandler(std::function<void()> handler);

    int play();         // from the current position to the end; 0 on success
    int playAndWait();  // the same, returning once playback has ended
    int stop();         // keeps the position
    int seek(int64_t ms);
    int64_t position() const;
    int64_t length() const;
    bool playing() const;
    // The latest frame into *out, once per frame (its older buffer is
    // taken in exchange); false when there is none new.
    bool takeFrame(MciFrame* out);

private:
    MciDevice() = default;
    static int onBusSync(GstBus* bus, GstMessage* message, void* self);
    static int onSample(void* sink, void* self, bool preroll);

    GstElement* m_pipeline = nullptr;
    GstElement* m_videoSink = nullptr;
    bool m_hasVideo = false;
    bool m_hasAudio = false;
    int m_width = 0;
    int m_height = 0;
    uint16_t m_id = 0;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_waiting{false};
    mutable std::mutex m_mutex;
    std::function<void(int)> m_onEnd;
    std::function<void()> m_onFrame;
    MciFrame m_frame;
    bool m_frameNew = false;
};

} // namespace mediaplug
