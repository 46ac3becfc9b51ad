// The manager library as the player binds it, on loopback: one presenter
// and several audiences in this process, all served by one message loop.
#include "libs/vcmtcpen/frame.h"
#include "libs/vcmtcpen/psk_tls.h"
#include "libs/vcmtcpen/vcmtcpen.h"

#include "platform/testkit/pump_until.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// RogueClient derives its key from this same text, so it must stay the passphrase that
// StartPresenter gives out.
constexpr char kPass[] = "correct horse battery";

// Entry points looked up by name at run time. decltype ties each pointer to the declaration in the
// header, so a call here still gets its arguments checked. The pointers have no starting value:
// SetUp must bind them before a test calls one.
struct Api {
    HMODULE module = nullptr;
    decltype(&vcmInit) init;
    decltype(&vcmUninit) uninit;
    decltype(&vcmConnect) connect;
    decltype(&vcmListen) listen;
    decltype(&vcmSend) send;
    decltype(&vcmSendWithAck) sendWithAck;
    decltype(&vcmQueryStatus) status;
    decltype(&vcmDisconnect) disconnect;
    decltype(&vcmSetUserType) setUserType;
    decltype(&vcmTcpSetOptions) setOptions;
    decltype(&vcmTcpGetPort) port;
    decltype(&vcmTcpAudienceCount) audiences;
    decltype(&vcmTcpLastError) lastError;
};

// A failed ASSERT here leaves Bind alone, not SetUp, so the remaining names are still tried and
// each absent one is reported.
template <typename T> void Bind(HMODULE m, const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    ASSERT_NE(*out, nullptr) << name;
}

// What one side heard.
struct Side {
    // Null means there is nothing to release; TearDown skips such a side.
    void* handle = nullptr;
    std::vector<std::vector<uint8_t>> messages;
    // Counts events that came with size -1 and no data.
    int lost = 0;
};

// Set by SetUp to the thread that runs the test and pumps the loop; OnEvent compares against it.
std::thread::id g_uiThread;

// The session is the Side that Make gave to init, which is how one callback serves all the sides.
// Message bytes are copied into the Side, so nothing here relies on the buffer after the return.
// Any other mix of size and data is ignored.
int OnEvent(void*, void* session, int size, const void* data) {
    // Events come from the message loop, never from another thread.
    EXPECT_EQ(std::this_thread::get_id(), g_uiThread);
    auto* s = static_cast<Side*>(session);
    if (size == -1 && !data)
        ++s->lost;
    else if (size > 0 && data)
        s->messages.emplace_back(static_cast<const uint8_t*>(data),
                                 static_cast<const uint8_t*>(data) + size);
    return 0;
}

// Packs 32-bit words in little-endian order: Message(1, 1, {7}) is the twelve bytes 01 00 00 00,
// 01 00 00 00, 07 00 00 00.
std::vector<uint8_t> Message(uint32_t type, uint32_t code, std::vector<uint32_t> extra = {}) {
    std::vector<uint8_t> m;
    for (uint32_t v : [&] {
             std::vector<uint32_t> all{type, code};
             all.insert(all.end(), extra.begin(), extra.end());
             return all;
         }())
        for (int i = 0; i < 4; ++i)
            m.push_back(uint8_t(v >> (8 * i)));
    return m;
}

// Serves the message loop until the condition holds or the time is up; false means it never held.
// With a condition that is always false it becomes a timed wait during which events still arrive.
bool Pump(const std::function<bool()>& done, int ms = 5000) {
    return testkit::PumpUntil(done, ms);
}

class VcmTcp : public ::testing::Test {
protected:
    void SetUp() override {
        g_uiThread = std::this_thread::get_id();
        api.module = LoadLibraryA(VCMTCPEN_DIR "/libvcmtcpen.so");
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks the module for null.
        ASSERT_NE(api.module, nullptr) << platform::lastLibraryError();
        Bind(api.module, "vcmInit", &api.init);
        Bind(api.module, "vcmUninit", &api.uninit);
        Bind(api.module, "vcmConnect", &api.connect);
        Bind(api.module, "vcmListen", &api.listen);
        Bind(api.module, "vcmSend", &api.send);
        Bind(api.module, "vcmSendWithAck", &api.sendWithAck);
        Bind(api.module, "vcmQueryStatus", &api.status);
        Bind(api.module, "vcmDisconnect", &api.disconnect);
        Bind(api.module, "vcmSetUserType", &api.setUserType);
        Bind(api.module, "vcmTcpSetOptions", &api.setOptions);
        Bind(api.module, "vcmTcpGetPort", &api.port);
        Bind(api.module, "vcmTcpAudienceCount", &api.audiences);
        Bind(api.module, "vcmTcpLastError", &api.lastError);
    }
    // Handles go before the module, because uninit is code inside the library and cannot be called
    // once that is unloaded.
    void TearDown() override {
        for (Side& s : sides)
            if (s.handle)
                api.uninit(s.handle);
        if (api.module)
            FreeLibrary(api.module);
    }

    // Brings a side to the point where connect or listen can be called: handle, role, then
    // options. The Side itself is the session pointer, so it must not move afterwards.
    void Make(Side* s, int role, const char* pass, uint16_t port, uint32_t ackMs = 0) {
        ASSERT_EQ(api.init(nullptr, s, &s->handle), 0);
        ASSERT_EQ(api.setUserType(s->handle, role), 0);
        VcmTcpOptions o{"127.0.0.1", port, pass, ackMs, 2000};
        ASSERT_EQ(api.setOptions(s->handle, &o), 0);
    }
    // Asks for port 0 and reads back the port really taken. Join and RogueClient use that number,
    // so the presenter has to be started first.
    void StartPresenter(Side* p, uint32_t ackMs = 0) {
        Make(p, 1, kPass, 0, ackMs);
        ASSERT_EQ(api.connect(p->handle, OnEvent, nullptr), 0);
        EXPECT_EQ(api.status(p->handle), VCM_STATUS_WAITING);
        port = uint16_t(api.port(p->handle));
        ASSERT_NE(port, 0);
    }
    // Role 2 with listen is the audience side; role 1 with connect is the presenter.
    void Join(Side* a, const char* pass = kPass) {
        Make(a, 2, pass, port);
        ASSERT_EQ(api.listen(a->handle, OnEvent, nullptr), 0);
    }
    std::string LastError(Side* s) {
        char text[256] = "";
        api.lastError(s->handle, text, sizeof text);
        return text;
    }

    Api api;
    uint16_t port = 0;
    // Sides live until the fixture has let their handles go.
    std::deque<Side> sides;
    // A deque keeps references to earlier elements valid when it grows. A vector would move the
    // sides and leave the tests' references and the library's session pointers dangling.
    Side& NewSide() { return sides.emplace_back(); }
};

// Follows a whole show: joining, a page change with collected acknowledgements, a large message,
// and the presenter leaving. The message counts build on one another, so a step added in the
// middle shifts the later ones.
TEST_F(VcmTcp, OnePresenterDrivesTwoAudiencesAndCollectsEachAcknowledgement) {
    Side &p = NewSide(), &a1 = NewSide(), &a2 = NewSide();
    StartPresenter(&p);
    Join(&a1);
    Join(&a2);
    // The two ends do not finish joining at the same moment, so both the presenter's count and
    // each audience's first message are awaited.
    ASSERT_TRUE(Pump([&] {
        return api.audiences(p.handle) == 2 && a1.messages.size() == 1 && a2.messages.size() == 1;
    }));
    // Each audience hears its own side come up as status 3.
    EXPECT_EQ(a1.messages[0], Message(1, 3));
    EXPECT_EQ(api.status(a1.handle), VCM_STATUS_CONNECTED);
    EXPECT_EQ(api.status(p.handle), VCM_STATUS_CONNECTED);

    // A page change reaches both; the presenter hears one page report, and
    // only once both audiences gave it.
    std::vector<uint8_t> go = Message(0, 102, {7});
    // The same bytes serve three times: as the answer the presenter is told to expect, as what
    // each audience sends, and as the one report the presenter hears.
    std::vector<uint8_t> ack = Message(1, 1, {7});
    ASSERT_EQ(api.sendWithAck(p.handle, int(go.size()), go.data(), int(ack.size()), ack.data()), 0);
    ASSERT_TRUE(Pump([&] { return a1.messages.size() == 2 && a2.messages.size() == 2; }));
    EXPECT_EQ(a1.messages[1], go);
    EXPECT_EQ(a2.messages[1], go);
    ASSERT_EQ(api.send(a1.handle, int(ack.size()), ack.data()), 0);
    // Silence cannot be awaited as a condition, so 200 ms of pumping gives a premature report the
    // time to show up.
    Pump([] { return false; }, 200);
    EXPECT_TRUE(p.messages.empty()) << "acknowledged before the second audience";
    ASSERT_EQ(api.send(a2.handle, int(ack.size()), ack.data()), 0);
    ASSERT_TRUE(Pump([&] { return p.messages.size() == 1; }));
    EXPECT_EQ(p.messages[0], ack);

    // A report that answers nothing goes on as it came; large messages
    // arrive whole.
    std::vector<uint8_t> chunk = Message(4, 1, {32000});
    // The first 12 bytes stay and the rest is filled: 8 for type and code, 4 for the length word
    // and 32000 of data make 32012, below kMaxFrame.
    chunk.resize(8 + 4 + 32000, 0x5A);
    ASSERT_EQ(api.send(p.handle, int(chunk.size()), chunk.data()), 0);
    // The third message, after the status and the page change.
    ASSERT_TRUE(Pump([&] { return a2.messages.size() == 3; }));
    EXPECT_EQ(a2.messages[2], chunk);

    // The presenter leaving is a lost connection on every audience.
    ASSERT_EQ(api.disconnect(p.handle), 0);
    ASSERT_TRUE(Pump([&] { return a1.lost == 1 && a2.lost == 1; }));
    EXPECT_EQ(api.status(a1.handle), VCM_STATUS_IDLE);
    // Once the loss has been heard, a send is refused at once instead of being queued for a later
    // connection.
    EXPECT_EQ(api.send(a1.handle, int(ack.size()), ack.data()), VCM_ERR_NOT_CONNECTED);
}

// One audience with another passphrase is turned away while a good one stays connected and still
// gets messages.
TEST_F(VcmTcp, AWrongPassphraseIsRefusedWithoutRevealingItAndTheShowGoesOn) {
    Side &p = NewSide(), &good = NewSide(), &bad = NewSide();
    StartPresenter(&p);
    Join(&good);
    constexpr char kWrong[] = "incorrect mule staple";
    Join(&bad, kWrong);
    ASSERT_TRUE(Pump([&] { return bad.lost == 1 && api.audiences(p.handle) == 1; }));
    // Not even the status message came, so the refused side never counted as connected.
    EXPECT_TRUE(bad.messages.empty());
    std::string why = LastError(&bad);
    EXPECT_NE(why.find("passphrase"), std::string::npos) << why;
    // The reason may end up in front of a user, so it must quote neither the passphrase tried nor
    // the right one.
    EXPECT_EQ(why.find(kWrong), std::string::npos);
    EXPECT_EQ(why.find(kPass), std::string::npos);
    std::vector<uint8_t> go = Message(0, 107);
    ASSERT_EQ(api.send(p.handle, int(go.size()), go.data()), 0);
    // Two messages: the status on joining, then the one just sent.
    ASSERT_TRUE(Pump([&] { return good.messages.size() == 2; }));
    EXPECT_EQ(p.lost, 0);
}

// The presenter waits 300 ms for acknowledgements here, far less than the pump's 5000 ms, so the
// timeout happens within the test.
TEST_F(VcmTcp, ALostAudienceDoesNotStallTheOthers) {
    Side &p = NewSide(), &quick = NewSide(), &silent = NewSide();
    StartPresenter(&p, 300);
    Join(&quick);
    Join(&silent);
    ASSERT_TRUE(Pump([&] { return api.audiences(p.handle) == 2; }));
    std::vector<uint8_t> go = Message(0, 102, {2});
    std::vector<uint8_t> ack = Message(1, 1, {2});
    ASSERT_EQ(api.sendWithAck(p.handle, int(go.size()), go.data(), int(ack.size()), ack.data()), 0);
    ASSERT_TRUE(Pump([&] { return quick.messages.size() == 2; }));
    ASSERT_EQ(api.send(quick.handle, int(ack.size()), ack.data()), 0);
    // The silent one times out and is let go; the report then goes on.
    ASSERT_TRUE(Pump([&] { return p.messages.size() == 1; }));
    // The report arrives although just one of the two audiences sent it.
    EXPECT_EQ(p.messages[0], ack);
    EXPECT_EQ(api.audiences(p.handle), 1);
    EXPECT_EQ(p.lost, 0);
    ASSERT_TRUE(Pump([&] { return silent.lost == 1; }));
}

// A client with the right key that then misbehaves on the wire.
void RogueClient(uint16_t port, const std::vector<uint8_t>& bytes, std::atomic<bool>* handshook,
                 std::atomic<bool>* finished) {
    // An ASSERT returns from the function early. The destructor sets the flag on each way out, so
    // the test's pump does not sit through its full timeout.
    struct Done {
        std::atomic<bool>* f;
        ~Done() { *f = true; }
    } done{finished};
    vcmtcp::PskKey key;
    // Same passphrase and derivation as the presenter, so the handshake succeeds and the bytes get
    // as far as the frame reader.
    ASSERT_TRUE(vcmtcp::DerivePsk(kPass, &key));
    SSL_CTX* ctx = vcmtcp::NewPskContext(false, key);
    ASSERT_NE(ctx, nullptr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    *handshook = SSL_connect(ssl) == 1;
    if (*handshook)
        SSL_write(ssl, bytes.data(), int(bytes.size()));
    // Gone without a word: any unfinished frame stays unfinished.
    SSL_free(ssl);
    // SSL_set_fd leaves the socket with the caller, so SSL_free does not close it.
    close(fd);
    vcmtcp::FreePskContext(ctx);
}

// Writing to a peer that has closed its end raises SIGPIPE, whose default
// ends the program: the library must lose the peer, not the process.
TEST_F(VcmTcp, AWriteToAnAudienceThatLeftCostsOnlyThatAudience) {
    // Set outright, since an ignored SIGPIPE inherited from the starting process would hide a
    // signal the library let through.
    signal(SIGPIPE, SIG_DFL);
    Side &p = NewSide(), &stays = NewSide(), &leaves = NewSide();
    StartPresenter(&p);
    Join(&stays);
    Join(&leaves);
    ASSERT_TRUE(Pump([&] { return api.audiences(p.handle) == 2; }));
    // Gone at once, without a goodbye the presenter could read first.
    api.uninit(leaves.handle);
    // Cleared so that TearDown does not release the handle a second time.
    leaves.handle = nullptr;
    std::vector<uint8_t> big = Message(4, 1, {32000});
    big.resize(8 + 4 + 32000, 0x5A);
    // The first write to a closed peer may still succeed, and the error shows on a later one.
    // Twenty large sends with pumping between them make sure the presenter writes into the closed
    // end.
    for (int i = 0; i < 20; ++i) {
        api.send(p.handle, int(big.size()), big.data());
        Pump([] { return false; }, 10);
    }
    // 21 is the status on joining plus the 20 chunks: the remaining audience missed none.
    ASSERT_TRUE(Pump([&] { return stays.messages.size() == 21; }));
    EXPECT_EQ(api.audiences(p.handle), 1);
}

// Each bad stream comes from a peer that passed the handshake, so it is the frame checks that are
// tried and not the key. A well-behaved audience is connected throughout and must not notice.
TEST_F(VcmTcp, OversizeAndTruncatedFramesAreDroppedAndNothingIsDelivered) {
    std::vector<uint8_t> oversize = {0x01, 0x00, 0x01, 0x00}; // kMaxFrame + 1
    ASSERT_EQ(uint32_t(0x00010001), vcmtcp::kMaxFrame + 1);
    oversize.resize(64, 'x');
    std::vector<uint8_t> truncated = vcmtcp::EncodeFrame("0123456789abcdef", 16);
    // The header promises 16 bytes; cutting the 20-byte frame to 10 leaves 6 of them.
    truncated.resize(10);
    std::vector<uint8_t> zero = {0, 0, 0, 0};
    for (const auto* bytes : {&oversize, &truncated, &zero}) {
        Side &p = NewSide(), &a = NewSide();
        StartPresenter(&p);
        Join(&a);
        ASSERT_TRUE(Pump([&] { return api.audiences(p.handle) == 1; }));
        std::atomic<bool> handshook = false, finished = false;
        // The rogue blocks in connect and in the handshake, while the presenter answers only when
        // this thread pumps. Run on this thread, the two would wait for each other.
        std::thread rogue(RogueClient, port, *bytes, &handshook, &finished);
        Pump([&] { return finished.load(); });
        // The thread writes to both flags, so it has to end before they go out of scope.
        rogue.join();
        // Without a handshake the bytes never reached the frame reader, and the checks below would
        // pass for nothing.
        ASSERT_TRUE(handshook);
        // The rogue may count as an audience for a moment, so the count is awaited and then
        // checked again after a quiet 200 ms.
        ASSERT_TRUE(Pump([&] { return api.audiences(p.handle) == 1; }));
        Pump([] { return false; }, 200);
        EXPECT_TRUE(p.messages.empty());
        EXPECT_EQ(p.lost, 0);
        EXPECT_EQ(api.audiences(p.handle), 1);
        api.uninit(a.handle);
        api.uninit(p.handle);
        // The next round makes new sides, but these stay in the deque; null handles keep TearDown
        // off them.
        a.handle = p.handle = nullptr;
    }
}

// The bytes are a well-formed frame sent without TLS, so it is the missing handshake that gets the
// peer turned away.
TEST_F(VcmTcp, PlainTcpGarbageNeverBecomesAnAudience) {
    Side& p = NewSide();
    StartPresenter(&p);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The length is given by hand because the text contains zero bytes. 0x66 is 102, the code used
    // for the page change above.
    std::vector<uint8_t> junk = vcmtcp::EncodeFrame("\x00\x00\x00\x00\x66\x00\x00\x00", 8);
    ASSERT_EQ(write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
    char buffer[256];
    bool closed = Pump([&] {
        // Zero is an orderly close, and an error such as a reset counts as closed too. EAGAIN only
        // means nothing has arrived yet, and received bytes are read past.
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    });
    close(fd);
    EXPECT_TRUE(closed) << "the presenter kept a peer that spoke no TLS";
    EXPECT_TRUE(p.messages.empty());
    EXPECT_EQ(api.audiences(p.handle), 0);
}

TEST_F(VcmTcp, ShortPassphrasesAndMissingPeersAreRefused) {
    Side& s = NewSide();
    ASSERT_EQ(api.init(nullptr, &s, &s.handle), 0);
    // Seven characters, one short of the minimum.
    VcmTcpOptions shortPass{"127.0.0.1", 1, "seven77", 0, 0};
    EXPECT_EQ(api.setOptions(s.handle, &shortPass), VCM_ERR_ARGUMENT);
    // The refused options left no key behind, so connect has nothing to work with.
    EXPECT_EQ(api.connect(s.handle, OnEvent, nullptr), VCM_ERR_STATE) << "no key yet";
    // Nobody listens on the port: the audience cannot join.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 makes the system pick a free port; getsockname reads it, and closing the
    // socket leaves it with no listener.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    uint16_t closedPort = ntohs(a.sin_port);
    close(fd);
    Side& lonely = NewSide();
    Make(&lonely, 2, kPass, closedPort);
    // The refusal is the return value of listen itself, with no pumping needed.
    EXPECT_EQ(api.listen(lonely.handle, OnEvent, nullptr), VCM_ERR_NETWORK);
    EXPECT_FALSE(LastError(&lonely).empty());
    std::vector<uint8_t> m = Message(1, 3);
    EXPECT_EQ(api.send(lonely.handle, int(m.size()), m.data()), VCM_ERR_NOT_CONNECTED);
}

} // namespace
