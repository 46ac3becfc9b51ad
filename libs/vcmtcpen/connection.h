// One side of a TCP/IP networked show: the presenter with its audiences, or
// an audience with its presenter. Sockets are non-blocking and read when the
// message loop reports them ready, so every event reaches the callback on
// the UI thread.
#pragma once

#include "libs/vcmtcpen/frame.h"
#include "libs/vcmtcpen/psk_tls.h"
#include "libs/vcmtcpen/vcmtcpen.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vcmtcp {

class Connection {
public:
    explicit Connection(void* session);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int setOptions(const VcmTcpOptions& options);
    // The address alone, keeping the key that was set.
    int setEndpoint(const char* host, uint16_t port);
    bool hasKey() const { return m_haveKey; }
    int setRole(int role);
    int role() const { return m_role; }
    int connect(VcmEventProc callback); // presenter: listens for audiences
    int listen(VcmEventProc callback);  // audience: joins the presenter
    int send(const void* data, size_t size);
    int sendWithAck(const void* data, size_t size, const void* ack, size_t ackSize);
    int disconnect();
    int status() const;
    int port() const { return m_port; }
    int audienceCount() const;
    const std::string& lastError() const { return m_lastError; }

    // The manager's setup pages: where the wizard goes around them, and the
    // presenter's count of audiences to wait for.
    int pageBefore = 0;
    int pageAfter = 0;
    int expectedAudiences = 1;

    // From the connection's window.
    void onSocket(int fd);
    void onTimer();
    void onEarly();

private:
    struct Peer {
        int id = 0;
        int fd = -1;
        SSL* ssl = nullptr;
        bool up = false;
        int64_t deadline = 0; // handshake
        FrameReader reader;
    };
    struct PendingAck {
        std::vector<uint8_t> ack;
        std::set<int> waiting; // peer ids
        std::vector<uint8_t> last;
        int64_t deadline = 0;
    };

    bool makeWindow();
    bool ensureContext(bool server);
    void acceptPeers();
    // A new peer on a connected socket; null (socket closed) on failure.
    Peer* addPeer(int fd, bool server);
    // False when the peer was dropped.
    bool drive(Peer* peer, std::vector<std::vector<uint8_t>>* frames);
    void drop(int peerId, const std::string& why);
    Peer* find(int peerId);
    bool writeAll(Peer* peer, const std::vector<uint8_t>& bytes);
    void arm(int fd);
    // Hands received frames on; stops when the connection went away.
    void dispatch(int peerId, std::vector<std::vector<uint8_t>> frames);
    void deliver(const std::vector<uint8_t>& message);
    void deliverLost();
    void settleAcks();
    void closeAll();

    void* m_session;
    VcmEventProc m_callback = nullptr;
    HWND m_window = nullptr;
    int m_role = 0; // 1 presenter, 2 audience
    std::string m_host;
    uint16_t m_port = 0;
    bool m_haveKey = false;
    PskKey m_key{};
    uint32_t m_ackTimeout = 10000;
    uint32_t m_handshakeTimeout = 10000;
    SSL_CTX* m_ctx = nullptr;
    int m_listenFd = -1;
    std::list<Peer> m_peers;
    std::list<PendingAck> m_acks;
    int m_nextPeer = 1;
    bool m_hadAudience = false;
    bool m_lostReported = false;
    std::string m_lastError;
    std::pair<int, std::vector<std::vector<uint8_t>>> m_early; // peer, frames

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vcmtcp
