// Page change to every audience's acknowledgement, 50 audiences on
// loopback: the presenter's manager in this thread's message loop, the
// audiences answering from another thread. The peer is the bare round trip:
// the same 50 loopback connections echoing without TLS or framing.
#include "libs/vcmtcpen/connection.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kAudiences = 50;
// Both ends derive their key from this text, so the TLS handshakes succeed only while they share
// it.
constexpr char kPass[] = "benchmark passphrase";

int Dial(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// A plain int is enough: the callback runs inside Pump() or a send, on the benchmark's own thread.
struct Acks {
    int count = 0;
};

// A loss arrives as size -1 and is not counted as an acknowledgement.
int OnEvent(void*, void* session, int size, const void*) {
    if (size > 0)
        ++static_cast<Acks*>(session)->count;
    return 0;
}

// Handles what is queued and returns without waiting. The presenter's accepts, handshakes and
// reads all happen in here, so waiting for any of them means calling it in a loop.
void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// Each audience answers every page change with its page report.
void Audiences(uint16_t port, std::atomic<bool>* stop, std::atomic<int>* ready) {
    vcmtcp::PskKey key;
    vcmtcp::DerivePsk(kPass, &key);
    SSL_CTX* ctx = vcmtcp::NewPskContext(false, key);
    std::vector<SSL*> ssl;
    std::vector<pollfd> fds;
    for (int i = 0; i < kAudiences; ++i) {
        int fd = Dial(port);
        SSL* s = SSL_new(ctx);
        SSL_set_fd(s, fd);
        // Blocks until the presenter's side answers, which needs the main thread to be pumping, so
        // the audiences cannot share that thread.
        if (SSL_connect(s) != 1)
            return;
        ssl.push_back(s);
        fds.push_back({fd, POLLIN, 0});
        ++*ready;
    }
    std::vector<uint8_t> buf(256);
    while (!*stop) {
        // The 50 ms limit lets the loop notice stop when no page change comes.
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            int n = SSL_read(ssl[i], buf.data(), int(buf.size()));
            // A 16-byte frame of {0, 102, page} becomes {1, 1, page}.
            if (n == 16) {
                uint8_t reply[16];
                std::memcpy(reply, buf.data(), 16);
                // The first four bytes are framing and stay. Offsets 4 and 8 start the two leading
                // message words: 0 becomes 1 and 102 becomes 1, giving the 12 bytes the presenter
                // expects.
                reply[4] = 1;
                reply[8] = 1;
                SSL_write(ssl[i], reply, 16);
            }
        }
    }
    for (SSL* s : ssl) {
        int fd = SSL_get_fd(s);
        SSL_free(s);
        close(fd);
    }
    vcmtcp::FreePskContext(ctx);
}

// Picks by index from the sorted samples: 500 of them give index 250 for p50 and 495 for p99, so
// four samples lie above p99.
void ReportPercentiles(benchmark::State& state, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    if (us.empty())
        return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_PageAckFiftyAudiences(benchmark::State& state) {
    Acks acks;
    vcmtcp::Connection presenter(&acks);
    presenter.setRole(1);
    // Port 0 lets the system choose; connect() must come before the thread starts, as port() only
    // then holds the real number.
    VcmTcpOptions o{"", 0, kPass, 5000, 5000};
    presenter.setOptions(o);
    presenter.connect(OnEvent);
    std::atomic<bool> stop = false;
    std::atomic<int> ready = 0;
    std::thread audience(Audiences, uint16_t(presenter.port()), &stop, &ready);
    // All handshakes finish before timing starts, so the samples hold message traffic only.
    while (presenter.audienceCount() < kAudiences)
        Pump();
    std::vector<double> us;
    uint32_t page = 0;
    for (auto _ : state) {
        // A new page number each time makes each expected answer distinct. Page 258 is sent as
        // bytes 2 and 1, low byte first.
        ++page;
        uint8_t go[12] = {0, 0, 0, 0, 102, 0, 0, 0, uint8_t(page), uint8_t(page >> 8), 0, 0};
        uint8_t ack[12] = {1, 0, 0, 0, 1, 0, 0, 0, uint8_t(page), uint8_t(page >> 8), 0, 0};
        int before = acks.count;
        auto t0 = std::chrono::steady_clock::now();
        presenter.sendWithAck(go, sizeof go, ack, sizeof ack);
        // The presenter folds the 50 answers into one callback, so count moves by one when the
        // slowest audience has answered.
        while (acks.count == before)
            Pump();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                         .count());
    }
    ReportPercentiles(state, us);
    stop = true;
    audience.join();
}
BENCHMARK(BM_PageAckFiftyAudiences)->Unit(benchmark::kMicrosecond)->Iterations(500);

// The peer: 12 bytes out to each of 50 loopback sockets and back, plain.
void BM_PlainLoopbackRoundTripFifty(benchmark::State& state) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(server, 64);
    socklen_t len = sizeof a;
    getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> out, in;
    // Dialling and accepting in turn works on one thread because the kernel completes a connection
    // while it waits in the backlog.
    for (int i = 0; i < kAudiences; ++i) {
        out.push_back(Dial(ntohs(a.sin_port)));
        in.push_back(accept(server, nullptr, nullptr));
    }
    std::atomic<bool> stop = false;
    std::thread echo([&] {
        std::vector<pollfd> fds;
        for (int fd : in)
            fds.push_back({fd, POLLIN, 0});
        char b[64];
        while (!stop) {
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (const pollfd& p : fds)
                if (p.revents & POLLIN) {
                    ssize_t n = read(p.fd, b, sizeof b);
                    if (n > 0)
                        (void)!write(p.fd, b, size_t(n));
                }
        }
    });
    std::vector<double> us;
    char msg[12] = {}, back[12];
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // All writes go out before the first read, as in the presenter's send, so the 50 round
        // trips overlap.
        for (int fd : out)
            (void)!write(fd, msg, sizeof msg);
        for (int fd : out) {
            size_t got = 0;
            // TCP keeps no message bounds, so the 12 bytes may come back in pieces.
            while (got < sizeof back) {
                ssize_t n = read(fd, back + got, sizeof back - got);
                if (n <= 0)
                    break;
                got += size_t(n);
            }
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                         .count());
    }
    ReportPercentiles(state, us);
    stop = true;
    echo.join();
    for (int fd : out)
        close(fd);
    for (int fd : in)
        close(fd);
    close(server);
}
BENCHMARK(BM_PlainLoopbackRoundTripFifty)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace
