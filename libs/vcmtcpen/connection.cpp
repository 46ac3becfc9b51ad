/*
 * Runs either end of a pre-shared-key TLS link over TCP, driven by messages to a hidden window. A
 * presenter accepts audiences from its listening socket, an audience dials out, and both then
 * share one path: a ready socket brings a message, drive() finishes the handshake and reads
 * frames, and dispatch() counts them as acknowledgements or hands them to the callback. A key must
 * be set before either side starts. Dropping a peer calls nobody back. A callback may delete the
 * connection, so the message handlers check m_alive before they touch members again.
 */
#include "libs/vcmtcpen/connection.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vcmtcp {
namespace {

constexpr char kWindowClass[] = "VcmTcpenSocket";
constexpr UINT kSocketMessage = WM_APP + 0x231;
constexpr UINT kEarlyMessage = WM_APP + 0x232;
constexpr UINT_PTR kTimerId = 1;
// Deadlines are only looked at on this tick, so a timeout of 5000 ms takes effect up to about 100
// ms late, more if the message loop is busy.
constexpr UINT kTimerPeriod = 100;
// How long one write may wait for a slow peer before it counts as lost.
constexpr int kWriteWaitMs = 2000;

// Windows of this library alive; the class goes with the last one, so no
// class outlives the library's code when the player unloads it.
int g_windows = 0;

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void WaitWritable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, kWriteWaitMs);
}

// A peer that goes away mid-write must cost its connection, not the whole
// program: TLS writes go through write(), which raises SIGPIPE by default.
// A handler the program installed itself is left alone.
void IgnoreBrokenPipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The pointer is null until makeWindow() stores it and again once the destructor clears it. The
// handlers may end with the connection deleted, so c is not used after them.
LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* c = reinterpret_cast<Connection*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (c && msg == kSocketMessage) {
        c->onSocket(int(wParam));
        return 0;
    }
    if (c && msg == kEarlyMessage) {
        c->onEarly();
        return 0;
    }
    if (c && msg == WM_TIMER && wParam == kTimerId) {
        c->onTimer();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

Connection::Connection(void* session) : m_session(session) {
    IgnoreBrokenPipes();
}

// Clearing m_alive comes first: handlers further up the stack hold the same flag and stop when
// they see it false. The window's pointer is cleared before DestroyWindow sends its last messages.
Connection::~Connection() {
    *m_alive = false;
    closeAll();
    if (m_window) {
        SetWindowLongPtrA(m_window, GWLP_USERDATA, 0);
        KillTimer(m_window, kTimerId);
        DestroyWindow(m_window);
        if (--g_windows == 0)
            UnregisterClassA(kWindowClass, nullptr);
    }
    if (m_ctx)
        FreePskContext(m_ctx);
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

int Connection::setOptions(const VcmTcpOptions& o) {
    if (!o.passphrase || std::strlen(o.passphrase) < size_t(kVcmMinPassphrase))
        return VCM_ERR_ARGUMENT;
    if (m_listenFd >= 0 || !m_peers.empty())
        return VCM_ERR_STATE;
    m_host = o.host ? o.host : "";
    m_port = o.port;
    m_ackTimeout = o.ackTimeoutMs ? o.ackTimeoutMs : 10000;
    m_handshakeTimeout = o.handshakeTimeoutMs ? o.handshakeTimeoutMs : 10000;
    if (!DerivePsk(o.passphrase, &m_key))
        return VCM_ERR_SECURITY;
    m_haveKey = true;
    // The cached context was made from the old key; with it gone, the next connect() or listen()
    // builds one from the new key.
    if (m_ctx) {
        FreePskContext(m_ctx);
        m_ctx = nullptr;
    }
    return 0;
}

int Connection::setEndpoint(const char* host, uint16_t port) {
    if (!m_haveKey)
        return VCM_ERR_ARGUMENT;
    if (m_listenFd >= 0 || !m_peers.empty())
        return VCM_ERR_STATE;
    m_host = host ? host : "";
    m_port = port;
    return 0;
}

int Connection::setRole(int role) {
    if (role != 1 && role != 2)
        return VCM_ERR_ARGUMENT;
    m_role = role;
    return 0;
}

bool Connection::makeWindow() {
    if (m_window)
        return true;
    WNDCLASSA wc{};
    if (!GetClassInfoA(nullptr, kWindowClass, &wc)) {
        wc = WNDCLASSA{};
        wc.lpfnWndProc = WindowProc;
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassA(&wc))
            return false;
    }
    m_window =
        CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!m_window)
        return false;
    ++g_windows;
    SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(m_window, kTimerId, kTimerPeriod, nullptr);
    return true;
}

bool Connection::ensureContext(bool server) {
    if (!m_ctx)
        m_ctx = NewPskContext(server, m_key);
    return m_ctx != nullptr;
}

void Connection::arm(int fd) {
    PlatWatchSocket(fd, m_window, kSocketMessage);
}

int Connection::connect(VcmEventProc callback) {
    if (!m_haveKey || m_role == 2)
        return VCM_ERR_STATE;
    if (m_listenFd >= 0)
        return VCM_ERR_STATE;
    if (!makeWindow() || !ensureContext(true))
        return VCM_ERR_MEMORY;
    m_role = 1;
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool v6 = fd >= 0;
    if (!v6)
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_lastError = "No network socket could be made.";
        return VCM_ERR_NETWORK;
    }
    int one = 1, zero = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len;
    if (v6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(m_port);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(m_port);
        len = sizeof *a;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0) {
        m_lastError = "The show's port is in use or not allowed.";
        close(fd);
        return VCM_ERR_NETWORK;
    }
    // Port 0 asks the system for a free port, so the real number is read back for port(); len is
    // set again because getsockname takes it as the buffer size.
    len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    // acceptPeers() loops until accept fails, which on a blocking listener would hang the message
    // loop instead.
    SetNonBlocking(fd);
    m_listenFd = fd;
    m_callback = callback;
    m_lostReported = false;
    arm(fd);
    return 0;
}

// The TCP connection is made while the caller waits, but a return of 0 may still mean that the TLS
// handshake is under way; status() then says waiting.
int Connection::listen(VcmEventProc callback) {
    if (!m_haveKey || m_role == 1 || !m_peers.empty())
        return VCM_ERR_STATE;
    if (m_host.empty() || m_port == 0)
        return VCM_ERR_ARGUMENT;
    if (!makeWindow() || !ensureContext(false))
        return VCM_ERR_MEMORY;
    m_role = 2;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(m_port);
    if (getaddrinfo(m_host.c_str(), service.c_str(), &hints, &list) != 0 || !list) {
        m_lastError = "The presenter's address is not known.";
        return VCM_ERR_NETWORK;
    }
    int fd = -1;
    // Tries the resolved addresses until one connects. Each gets the full handshake timeout, so
    // two silent addresses at the default 10000 ms hold the caller for up to 20 seconds.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t el = sizeof err;
            if (poll(&p, 1, int(m_handshakeTimeout)) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0)
                r = 0;
        }
        if (r != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) {
        m_lastError = "The presenter could not be reached.";
        return VCM_ERR_NETWORK;
    }
    Peer* p = addPeer(fd, false);
    if (!p)
        return VCM_ERR_MEMORY;
    m_callback = callback;
    m_lostReported = false;
    std::vector<std::vector<uint8_t>> frames;
    // Copied now because drive() may drop the peer, after which p dangles.
    int id = p->id;
    if (!drive(p, &frames))
        return VCM_ERR_SECURITY;
    // On a fast loopback the handshake may end right here; what it gave
    // (the local "up") reaches the callback from the loop, after we return.
    if (!frames.empty()) {
        m_early = {id, std::move(frames)};
        PostMessageA(m_window, kEarlyMessage, 0, 0);
    }
    return 0;
}

// m_early is emptied before dispatching, as the callback may start a new session that fills it
// again. Frames of a peer dropped meanwhile are discarded.
void Connection::onEarly() {
    auto early = std::move(m_early);
    m_early = {};
    if (find(early.first))
        dispatch(early.first, std::move(early.second));
}

// Takes over the socket: the peer joins the list before its TLS object is checked, so that drop()
// can clean up on failure. List nodes do not move, so the pointer holds until that peer is
// dropped.
Connection::Peer* Connection::addPeer(int fd, bool server) {
    SetNonBlocking(fd);
    Peer& p = m_peers.emplace_back();
    p.id = m_nextPeer++;
    p.fd = fd;
    p.ssl = SSL_new(m_ctx);
    p.deadline = NowMs() + m_handshakeTimeout;
    if (!p.ssl || !SSL_set_fd(p.ssl, fd)) {
        drop(p.id, "No secure connection could be made.");
        return nullptr;
    }
    if (server)
        SSL_set_accept_state(p.ssl);
    else
        SSL_set_connect_state(p.ssl);
    return &p;
}

// Takes every connection that is waiting, then watches the listener again. No handshake is tried
// here: in TLS the client speaks first, so its first bytes wake onSocket(), which drives it.
void Connection::acceptPeers() {
    for (;;) {
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            break;
        if (addPeer(fd, true))
            arm(fd);
    }
    arm(m_listenFd);
}

// Advances one peer as far as it goes without more input. On false the peer is already erased and
// the pointer dead, but frames read before the failure stay in the list for the caller to
// dispatch.
bool Connection::drive(Peer* peer, std::vector<std::vector<uint8_t>>* frames) {
    if (!peer->up) {
        // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier
        // call would make a plain wait look like a failure.
        ERR_clear_error();
        int r = SSL_do_handshake(peer->ssl);
        if (r != 1) {
            int e = SSL_get_error(peer->ssl, r);
            if (e == SSL_ERROR_WANT_READ) {
                arm(peer->fd);
                return true;
            }
            if (e == SSL_ERROR_WANT_WRITE) {
                WaitWritable(peer->fd);
                arm(peer->fd);
                return true;
            }
            drop(peer->id, m_role == 2 ? "The presenter refused the connection: the session "
                                         "passphrase does not match."
                                       : "An audience was refused: no matching passphrase.");
            return false;
        }
        peer->up = true;
        peer->deadline = 0;
        if (m_role == 2) {
            m_lastError.clear();
            // The session hears that its side is up as a local status 3.
            const uint8_t up[8] = {1, 0, 0, 0, 3, 0, 0, 0};
            frames->emplace_back(up, up + 8);
        } else {
            m_hadAudience = true;
        }
    }
    uint8_t buffer[16384];
    // Reads until TLS reports nothing left: decrypted bytes can sit inside the SSL object, where
    // the socket watch would not see them.
    for (;;) {
        ERR_clear_error();
        int n = SSL_read(peer->ssl, buffer, sizeof buffer);
        if (n > 0) {
            peer->reader.feed(buffer, size_t(n));
            std::vector<uint8_t> frame;
            // One read may complete several frames or none; the reader keeps the unfinished rest
            // for the next read.
            while (peer->reader.next(&frame))
                frames->push_back(std::move(frame));
            if (peer->reader.failed()) {
                drop(peer->id, "A message too large to be sound was refused.");
                return false;
            }
            continue;
        }
        int e = SSL_get_error(peer->ssl, n);
        if (e == SSL_ERROR_WANT_READ) {
            arm(peer->fd);
            return true;
        }
        if (e == SSL_ERROR_WANT_WRITE) {
            WaitWritable(peer->fd);
            continue;
        }
        // Only a TLS close notice at a frame boundary counts as closed. The same notice with half
        // a frame buffered is reported as a break inside a message.
        bool clean = e == SSL_ERROR_ZERO_RETURN && !peer->reader.partial();
        drop(peer->id, clean                    ? "The connection was closed."
                       : peer->reader.partial() ? "The connection broke inside a message."
                                                : "The connection broke.");
        return false;
    }
}

Connection::Peer* Connection::find(int peerId) {
    for (Peer& p : m_peers)
        if (p.id == peerId)
            return &p;
    return nullptr;
}

// An unknown id is ignored, so the same id may be dropped twice. The watch ends before close()
// because the system may give the number to the next socket. Erasing the id can complete an
// acknowledgement, which is left to the caller's settleAcks().
void Connection::drop(int peerId, const std::string& why) {
    auto it =
        std::find_if(m_peers.begin(), m_peers.end(), [&](const Peer& p) { return p.id == peerId; });
    if (it == m_peers.end())
        return;
    bool wasUp = it->up;
    PlatWatchSocket(it->fd, nullptr, 0);
    if (it->ssl) {
        if (it->up)
            SSL_shutdown(it->ssl);
        SSL_free(it->ssl);
    }
    close(it->fd);
    m_peers.erase(it);
    if (m_role == 2 || wasUp)
        m_lastError = why;
    for (PendingAck& a : m_acks)
        a.waiting.erase(peerId);
}

int Connection::audienceCount() const {
    if (m_role != 1)
        return 0;
    return int(std::count_if(m_peers.begin(), m_peers.end(), [](const Peer& p) { return p.up; }));
}

int Connection::status() const {
    if (m_role == 1) {
        if (audienceCount() > 0)
            return VCM_STATUS_CONNECTED;
        return m_listenFd >= 0 ? VCM_STATUS_WAITING : VCM_STATUS_IDLE;
    }
    if (m_peers.empty())
        return VCM_STATUS_IDLE;
    return m_peers.front().up ? VCM_STATUS_CONNECTED : VCM_STATUS_WAITING;
}

// The deadline covers the whole message, not each attempt, so a peer that drains slowly still
// costs at most about 2000 ms.
bool Connection::writeAll(Peer* peer, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    int64_t deadline = NowMs() + kWriteWaitMs;
    while (done < bytes.size()) {
        ERR_clear_error();
        int n = SSL_write(peer->ssl, bytes.data() + done, int(bytes.size() - done));
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        int e = SSL_get_error(peer->ssl, n);
        int64_t left = deadline - NowMs();
        if ((e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) || left <= 0)
            return false;
        pollfd p{peer->fd, short(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        poll(&p, 1, int(left));
    }
    return true;
}

// Writes the frame to each peer in turn on the calling thread: three stalled audiences can hold it
// for about 6 seconds. One successful write is enough for a return of 0.
int Connection::send(const void* data, size_t size) {
    if (!data || size == 0 || size > kMaxFrame)
        return VCM_ERR_ARGUMENT;
    std::vector<uint8_t> bytes = EncodeFrame(data, size);
    // Collected and dropped after the loop, since drop() erases from the list being walked.
    std::vector<int> failed;
    int sent = 0;
    for (Peer& p : m_peers) {
        if (!p.up)
            continue;
        if (writeAll(&p, bytes))
            ++sent;
        else
            failed.push_back(p.id);
    }
    for (int id : failed)
        drop(id, "An audience stopped taking messages.");
    if (!failed.empty())
        settleAcks();
    return sent ? 0 : VCM_ERR_NOT_CONNECTED;
}

// Registers the expected answer only after the send; answers are read in the message loop, so none
// is handled in between. An audience, or an empty ack, gets a plain send.
int Connection::sendWithAck(const void* data, size_t size, const void* ack, size_t ackSize) {
    if (m_role != 1 || !ack || ackSize == 0)
        return send(data, size);
    if (!data || size == 0 || size > kMaxFrame || ackSize > kMaxFrame)
        return VCM_ERR_ARGUMENT;
    PendingAck pending;
    pending.ack.assign(static_cast<const uint8_t*>(ack),
                       static_cast<const uint8_t*>(ack) + ackSize);
    for (const Peer& p : m_peers)
        if (p.up)
            pending.waiting.insert(p.id);
    int r = send(data, size);
    if (r != 0)
        return r;
    // drop() cleared lost peers from m_acks, but this entry was not there yet. An id left in it
    // would never go, as drop() ignores ids with no peer, and the acknowledgement would never
    // settle.
    for (auto it = pending.waiting.begin(); it != pending.waiting.end();)
        it = find(*it) ? std::next(it) : pending.waiting.erase(it);
    pending.deadline = NowMs() + m_ackTimeout;
    m_acks.push_back(std::move(pending));
    return 0;
}

void Connection::deliver(const std::vector<uint8_t>& message) {
    if (m_callback)
        m_callback(this, m_session, int(message.size()), message.data());
}

void Connection::deliverLost() {
    if (m_lostReported || !m_callback)
        return;
    // Set before the call, because the callback may delete the connection or start a new session,
    // which resets the flag.
    m_lostReported = true;
    m_callback(this, m_session, -1, nullptr);
}

// Acknowledgements that every remaining audience gave go on as one.
void Connection::settleAcks() {
    // An entry empties when its last audience answers or is dropped: with three audiences, two
    // answers and then one loss pass on the second answer. If none answered, last is empty and the
    // entry goes without a report.
    std::weak_ptr<bool> alive = m_alive;
    for (auto it = m_acks.begin(); it != m_acks.end();) {
        if (!it->waiting.empty()) {
            ++it;
            continue;
        }
        std::vector<uint8_t> last = std::move(it->last);
        it = m_acks.erase(it);
        if (!last.empty()) {
            deliver(last);
            if (alive.expired() || !*alive.lock())
                return;
            // The callback may have sent or disconnected and so changed m_acks; the iterator may
            // be stale and the walk starts over.
            it = m_acks.begin();
        }
    }
}

void Connection::dispatch(int peerId, std::vector<std::vector<uint8_t>> frames) {
    std::shared_ptr<bool> alive = m_alive;
    for (std::vector<uint8_t>& f : frames) {
        bool consumed = false;
        if (m_role == 1) {
            // The expected bytes need only be a prefix: a 12-byte ack matches a 16-byte message
            // that starts with it. A message counts for one entry, the oldest match that still
            // waits for this peer, so two identical acks need two answers.
            for (PendingAck& a : m_acks) {
                if (!a.waiting.count(peerId) || f.size() < a.ack.size() ||
                    std::memcmp(f.data(), a.ack.data(), a.ack.size()) != 0)
                    continue;
                a.waiting.erase(peerId);
                a.last = f;
                consumed = true;
                break;
            }
        }
        if (consumed)
            settleAcks();
        else
            deliver(f);
        if (!*alive)
            return;
    }
}

// A message can arrive for a socket already closed; it then matches no peer and is ignored. Frames
// read before a loss are dispatched ahead of the lost report.
void Connection::onSocket(int fd) {
    std::shared_ptr<bool> alive = m_alive;
    if (fd == m_listenFd) {
        acceptPeers();
        return;
    }
    Peer* p = nullptr;
    for (Peer& q : m_peers)
        if (q.fd == fd)
            p = &q;
    if (!p)
        return;
    int id = p->id;
    // Taken before drive(), which may drop the peer. The presenter reports a loss only when its
    // last audience goes: from 3 to 2 is silent, from 1 to 0 is reported.
    bool hadUp = audienceCount() > 0 || m_role == 2;
    std::vector<std::vector<uint8_t>> frames;
    bool kept = drive(p, &frames);
    dispatch(id, std::move(frames));
    if (!*alive)
        return;
    if (!kept) {
        settleAcks();
        if (!*alive)
            return;
        if (m_role == 2 || (hadUp && audienceCount() == 0 && m_hadAudience))
            deliverLost();
    }
}

// Ids are gathered first because drop() changes both the peer list and the waiting sets; one
// overdue on two acknowledgements appears twice, which drop() tolerates. Losing a silent audience
// lets the answers of the others settle.
void Connection::onTimer() {
    int64_t now = NowMs();
    std::vector<int> late;
    for (const Peer& p : m_peers)
        if (!p.up && p.deadline && now >= p.deadline)
            late.push_back(p.id);
    for (const PendingAck& a : m_acks)
        if (now >= a.deadline)
            late.insert(late.end(), a.waiting.begin(), a.waiting.end());
    if (late.empty())
        return;
    bool hadUp = audienceCount() > 0 || m_role == 2;
    for (int id : late)
        drop(id, "A peer did not answer in time.");
    std::shared_ptr<bool> alive = m_alive;
    settleAcks();
    if (!*alive)
        return;
    if (hadUp && (m_role == 2 ? m_peers.empty() : audienceCount() == 0))
        deliverLost();
}

int Connection::disconnect() {
    if (m_listenFd < 0 && m_peers.empty())
        return VCM_ERR_NOT_CONNECTED;
    closeAll();
    return 0;
}

// Passing m_lastError to drop() keeps the existing reason. Pending acknowledgements are discarded,
// not settled, and no loss is reported; window, timer, key and context stay for the next connect()
// or listen().
void Connection::closeAll() {
    while (!m_peers.empty())
        drop(m_peers.front().id, m_lastError);
    m_acks.clear();
    if (m_listenFd >= 0) {
        PlatWatchSocket(m_listenFd, nullptr, 0);
        close(m_listenFd);
        m_listenFd = -1;
    }
    m_callback = nullptr;
}

} // namespace vcmtcp
