/*
 * Runs sets of connection managers against a test registry, with both ends of a connection in one
 * process. MakeSet ties a Side's session to a new set, and messages then come through
 * TeamConnEvent into OnRole, which appends them to that Side's heard list. A start goes in a fixed
 * order: ensure, options, user type, then connect or listen, with the presenter first because the
 * audiences need its port. Delivery takes time, so the tests pump until a list or count reaches
 * the expected size before they look at it.
 */
#include "show/team/team_conn.h"

#include "platform/testkit/temp_registry.h"
#include "shell/registry_paths.h"
#include "show/team/team_test_registry.h"
#include "show/team/team_session.h"

#include "platform/testkit/pump_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The options the TCP/IP manager's own setup sets (its library's ABI).
struct TcpOptions {
    // Order and types must match the library's own record: it gets a bare pointer through an entry
    // point looked up by name, so the compiler can't notice a difference.
    const char* host;
    uint16_t port;
    const char* passphrase;
    uint32_t ackTimeoutMs;
    uint32_t handshakeTimeoutMs;
};
using SetOptionsProc = int (*)(void*, const TcpOptions*);
using PortProc = int (*)(void*);

// One message as the role callback got it. The payload leaves out type and code, so a 12-byte
// message gives 4 bytes here.
struct Heard {
    uint32_t type, code;
    std::vector<uint8_t> payload;
};

// The callback gets just the session's address and casts it back to the Side, so session must stay
// the first member. The set keeps pointing into the Side, which therefore has to outlive it.
struct Side {
    TeamSession session;
    std::vector<Heard> heard;
};

void OnRole(TeamSession* s, ShowObj*, uint32_t type, uint32_t code, const uint8_t* payload,
            size_t size) {
    auto* side = reinterpret_cast<Side*>(s); // session is the first member
    // The bytes are copied, so a test can compare them long after the callback returned. A null
    // payload becomes an empty vector without any arithmetic on the pointer.
    side->heard.push_back({type, code, payload ? std::vector<uint8_t>(payload, payload + size)
                                               : std::vector<uint8_t>()});
}

// The result must be asserted: false means the condition did not come true in the given
// milliseconds.
bool Pump(const std::function<bool()>& done, int ms = 5000) {
    return testkit::PumpUntil(done, ms);
}

class TeamConn : public ::testing::Test {
protected:
    void SetUp() override {
        const char* root = std::getenv("PGT_ROOT");
        ASSERT_NE(root, nullptr) << "PGT_ROOT names the installation";
        // A fatal assertion in a helper leaves just that helper, so it is passed on here. A fatal
        // failure in SetUp then keeps the test body from running.
        ASSERT_NO_FATAL_FAILURE(TeamUseTestRegistry(root));
    }
    // Runs before the registry member is destroyed, so values cached from this test's registry
    // don't carry over into the next test.
    void TearDown() override { PrefResetRegistryCaches(); }

    // Links both ways: the set learns its session on creation, and the session gets the set for
    // the send functions that take a session alone. The caller destroys the set.
    TeamConnSet* MakeSet(Side* side) {
        side->session.roleCallback = OnRole;
        TeamConnSet* set = nullptr;
        EXPECT_EQ(TeamConnSetCreate(&side->session, &set), 0);
        side->session.set = set;
        return set;
    }
    // Needs a manager already bound by TeamConnEnsure, and must come before connect or listen so
    // that the start finds the port and phrase.
    void SetOptions(TeamConnSet* set, int index, uint16_t port, const char* pass) {
        TeamConnMgr* m = TeamConnAt(set, index);
        ASSERT_NE(m, nullptr);
        // Initialising first fills the handle that the options call below is given.
        ASSERT_EQ(TeamConnInit(m), 0);
        // This entry point is not among the fourteen the manager binds, so it is fetched from the
        // module by name. The cast goes through void* because the two function types are
        // unrelated.
        auto proc = reinterpret_cast<SetOptionsProc>(
            reinterpret_cast<void*>(GetProcAddress(m->module, "vcmTcpSetOptions")));
        ASSERT_NE(proc, nullptr);
        // Both ends stay on the loopback address. The handshake limit of 2000 ms lies well below
        // the 5000 ms Pump waits by default.
        TcpOptions o{"127.0.0.1", port, pass, 0, 2000};
        ASSERT_EQ(proc(m->handle, &o), 0);
    }

    // A presenter on a free port and audiences joined to it, each heard up.
    void Gather(Side* presenter, std::vector<Side*> audiences) {
        TeamConnSet* p = MakeSet(presenter);
        ASSERT_EQ(TeamConnEnsure(p, 1), 0);
        // Port 0 leaves the choice of a free port to the system, so parallel runs don't collide.
        // The number in use is asked for after the connect.
        SetOptions(p, 1, 0, "a long session phrase");
        ASSERT_EQ(TeamConnSetUserType(p, 1, 1), 0);
        ASSERT_EQ(TeamConnConnect(p, TeamConnEvent, 1, nullptr), 0);
        HMODULE module = TeamConnAt(p, 1)->module;
        auto port = reinterpret_cast<PortProc>(
            reinterpret_cast<void*>(GetProcAddress(module, "vcmTcpGetPort")));
        for (Side* a : audiences) {
            TeamConnSet* set = MakeSet(a);
            ASSERT_EQ(TeamConnEnsure(set, 1), 0);
            // The presenter starts with Connect and the audiences with Listen, yet it is the
            // presenter's port that the audiences are given. The phrase must be the same on both
            // ends.
            SetOptions(set, 1, uint16_t(port(TeamConnAt(p, 1)->handle)), "a long session phrase");
            ASSERT_EQ(TeamConnSetUserType(set, 1, 2), 0);
            ASSERT_EQ(TeamConnListen(set, TeamConnEvent, 1, nullptr), 0);
        }
        auto count = reinterpret_cast<PortProc>(
            reinterpret_cast<void*>(GetProcAddress(module, "vcmTcpAudienceCount")));
        // Both conditions are needed. The presenter's count alone doesn't show that an audience
        // has had its first message, and callers rely on heard[0] being taken so that the next
        // message lands in heard[1].
        ASSERT_TRUE(Pump([&] {
            return count(TeamConnAt(p, 1)->handle) == int(audiences.size()) &&
                   std::all_of(audiences.begin(), audiences.end(),
                               [](Side* a) { return !a->heard.empty(); });
        }));
    }

    // As a fixture member it exists before SetUp and lasts until after TearDown.
    testkit::TempRegistry registry;
};

TEST_F(TeamConn, TwoManagersWithoutRegistryValuesAndNetBiosBindsButCannotStart) {
    Side side;
    TeamConnSet* set = MakeSet(&side);
    int count = 0;
    ASSERT_EQ(TeamConnCount(set, &count), 0);
    // Index 0 is NetBIOS and index 1 TCP/IP, so index 2 is the first one out of range.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(TeamConnCount(set, nullptr), TEAMCONN_NOOUT);
    EXPECT_EQ(TeamConnEnsure(set, 2), TEAMCONN_RANGE);
    EXPECT_EQ(TeamConnEnsure(set, 1), 0);
    EXPECT_TRUE(TeamConnIsBound(set, 1));
    EXPECT_EQ(TeamConnEnsure(set, 0), 0) << "the NetBIOS library binds";
    EXPECT_EQ(TeamConnListen(set, TeamConnEvent, 0, nullptr), TEAMCONN_NOTINIT);
    // A failed start must leave no callback behind, or later starts on this set would be answered
    // as busy.
    EXPECT_EQ(set->busy, nullptr);
    EXPECT_EQ(TeamConnName(set, 1), nullptr);
    // No start succeeded, so the set has no current manager to send through.
    EXPECT_EQ(TeamConnSend(set, 8, "\0\0\0\0\0\0\0\0"), TEAMCONN_BADINDEX);
    EXPECT_EQ(TeamConnRelease(set, 2), TEAMCONN_RANGE);
    EXPECT_EQ(TeamConnRelease(set, 1), 0);
    // Releasing empties the slot but keeps its place: index 1 is still in range and merely has no
    // manager, unlike index 2 above.
    EXPECT_EQ(TeamConnRelease(set, 1), TEAMCONN_BADINDEX);
    TeamConnSetDestroy(set);
}

TEST_F(TeamConn, RegistryNamesTheLibrariesButOnlyBareNamesLoad) {
    struct Case {
        const char* value;
        const char* name;
        bool binds;
    } cases[] = {
        {"TCPIP", "", true},              // empty: the default name
        {"TCPIP", "VCMTCPEN", true},
        {"TCPIP", "VCMNBEN", true},       // another installed manager
        {"TCPIP", "../player/VCMTCPEN", false},
        {"TCPIP", "/tmp/VCMTCPEN", false},
        {"TCPIP", "C:\\VCMTCPEN", false},
        {"TCPIP", "NOSUCHMGR", false},
        {"Network", "VCMTCPEN", true},    // NetBIOS renamed
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PrefWritePlayerString(TEAM_CONN_KEY, c.value, c.name));
        char name[255];
        // No set or session is needed here, because the test goes no further than looking up the
        // name and binding.
        TeamConnMgrTcpip tcp(nullptr, nullptr);
        TeamConnMgrNetBios nb(nullptr, nullptr);
        TeamConnMgr& m = std::strcmp(c.value, "TCPIP") == 0 ? static_cast<TeamConnMgr&>(tcp) : nb;
        // The lookup hands back even a path such as "../player/VCMTCPEN" unchanged. Refusing it is
        // the work of TeamConnBind.
        ASSERT_TRUE(m.GetDllName(name, sizeof name));
        EXPECT_STREQ(name, c.name[0] ? c.name : "VCMTCPEN") << c.value;
        EXPECT_EQ(TeamConnBind(&m), c.binds) << c.name;
        // Removed so that the next case starts without it.
        PrefPlayerKeyDeleteValue(TEAM_CONN_KEY, c.value);
    }
    // Short buffers: no registry read, and the default only when it fits.
    char small[9];
    TeamConnMgrTcpip tcp(nullptr, nullptr);
    // "VCMTCPEN" has 8 characters and needs 9 bytes with its terminator, so 8 is too small.
    // "VCMNBEN" has 7 and just fits in 8.
    EXPECT_TRUE(tcp.GetDllName(small, 9));
    EXPECT_FALSE(tcp.GetDllName(small, 8));
    TeamConnMgrNetBios nb(nullptr, nullptr);
    EXPECT_TRUE(nb.GetDllName(small, 8));
    EXPECT_STREQ(small, "VCMNBEN");
}

TEST_F(TeamConn, FurtherRegistryValuesAreManagersOfTheirOwn) {
    ASSERT_TRUE(PrefWritePlayerString(TEAM_CONN_KEY, "Network", "VCMNBEN"));
    ASSERT_TRUE(PrefWritePlayerString(TEAM_CONN_KEY, "Loopback", "VCMTCPEN"));
    ASSERT_TRUE(PrefWritePlayerString(TEAM_CONN_KEY, "VCMTCPEN", "1"));
    ASSERT_TRUE(PrefWritePlayerString(TEAM_CONN_KEY, "Unnamed", "NOVALUE"));
    Side side;
    TeamConnSet* set = MakeSet(&side);
    int count = 0;
    ASSERT_EQ(TeamConnCount(set, &count), 0);
    // Two built-in managers plus Loopback, VCMTCPEN and Unnamed make five.
    ASSERT_EQ(count, 5) << "\"Network\" only renames NetBIOS";
    std::vector<std::string> names;
    for (int i = 2; i < count; ++i)
        names.push_back(TeamConnName(set, i));
    // Sorted because the order in which the registry lists its values is not part of the test.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Loopback", "Unnamed", "VCMTCPEN"}));
    for (int i = 2; i < count; ++i) {
        // Created unbound; bound on first start.
        EXPECT_EQ(TeamConnEnsure(set, i), TEAMCONN_NOTBOUND);
        // The value's data names the library, not the value's own name. Loopback therefore loads
        // VCMTCPEN, while the value called VCMTCPEN asks for a library "1" and fails to bind.
        int r = TeamConnListen(set, TeamConnEvent, i, nullptr);
        if (std::strcmp(TeamConnName(set, i), "Loopback") == 0)
            EXPECT_TRUE(TeamConnAt(set, i)->vcmInit != nullptr) << "library named by a value";
        else
            EXPECT_EQ(r, TEAMCONN_BADINDEX) << TeamConnName(set, i);
        // Cleared by hand, since a start that got through would make the next round answer busy.
        set->busy = nullptr;
        set->current = -1;
    }
    TeamConnSetDestroy(set);
}

TEST_F(TeamConn, EventsTravelBetweenTwoSetsAndASecondStartIsBusy) {
    Side presenter, audience;
    TeamConnSet* p = MakeSet(&presenter);
    TeamConnSet* a = MakeSet(&audience);
    ASSERT_EQ(TeamConnEnsure(p, 1), 0);
    ASSERT_EQ(TeamConnEnsure(a, 1), 0);
    SetOptions(p, 1, 0, "a long session phrase");
    ASSERT_EQ(TeamConnSetUserType(p, 1, 1), 0);
    ASSERT_EQ(TeamConnConnect(p, TeamConnEvent, 1, nullptr), 0);
    EXPECT_EQ(p->current, 1);
    auto port = reinterpret_cast<PortProc>(
        reinterpret_cast<void*>(GetProcAddress(TeamConnAt(p, 1)->module, "vcmTcpGetPort")));
    SetOptions(a, 1, uint16_t(port(TeamConnAt(p, 1)->handle)), "a long session phrase");
    ASSERT_EQ(TeamConnSetUserType(a, 1, 2), 0);
    ASSERT_EQ(TeamConnListen(a, TeamConnEvent, 1, nullptr), 0);
    // One start per set at a time: neither end may start again while its first start stands.
    EXPECT_EQ(TeamConnListen(a, TeamConnEvent, 1, nullptr), TEAMCONN_BUSY);
    EXPECT_EQ(TeamConnConnect(p, TeamConnEvent, 1, nullptr), TEAMCONN_BUSY);

    // The audience hears its own side come up (status 3), the presenter the
    // audience's report of it.
    ASSERT_TRUE(Pump([&] { return !audience.heard.empty(); }));
    EXPECT_EQ(audience.heard[0].type, 1u);
    EXPECT_EQ(audience.heard[0].code, 3u);
    EXPECT_TRUE(TeamConnIsConnected(TeamConnAt(a, 1)));
    // Two little-endian 32-bit numbers, type 1 and code 3, with no payload: the shortest message
    // that is accepted.
    const uint8_t status3[8] = {1, 0, 0, 0, 3, 0, 0, 0};
    // The two ends don't come up at the same moment, so the presenter's own state is awaited
    // before it sends.
    ASSERT_TRUE(Pump([&] { return TeamConnIsConnected(TeamConnAt(p, 1)); }));
    ASSERT_EQ(TeamConnSend(a, 8, status3), 0);
    ASSERT_TRUE(Pump([&] { return !presenter.heard.empty(); }));
    EXPECT_EQ(presenter.heard[0].code, 3u);

    const uint8_t go[12] = {0, 0, 0, 0, 102, 0, 0, 0, 5, 0, 0, 0};
    // The answer expected to the message above: type 1, code 1 and the same payload 5. The
    // audience later sends exactly these bytes.
    const uint8_t ack[12] = {1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    ASSERT_EQ(TeamConnSendAck(p, 12, go, 12, ack), 0);
    ASSERT_TRUE(Pump([&] { return audience.heard.size() == 2; }));
    EXPECT_EQ(audience.heard[1].code, 102u);
    EXPECT_EQ(audience.heard[1].payload, (std::vector<uint8_t>{5, 0, 0, 0}));
    ASSERT_EQ(TeamConnSend(a, 12, ack), 0);
    ASSERT_TRUE(Pump([&] { return presenter.heard.size() == 2; }));
    EXPECT_EQ(presenter.heard[1].payload, (std::vector<uint8_t>{5, 0, 0, 0}));

    // The presenter ends: the audience hears a lost connection (1, 0).
    EXPECT_EQ(TeamConnEnd(p), 0);
    ASSERT_TRUE(Pump([&] { return audience.heard.size() == 3; }));
    EXPECT_EQ(audience.heard[2].type, 1u);
    EXPECT_EQ(audience.heard[2].code, 0u);
    EXPECT_EQ(TeamConnSend(a, 8, status3), TEAMCONN_NOTCONNECTED);
    TeamConnSetDestroy(p);
    TeamConnSetDestroy(a);
}

// A show that opens on a later page (its first pages hidden): every
// audience opens on that page too and reports it, and the presenter hears
// the reports gathered into one, not each on its own with the start left
// unanswered until the audiences time out.
TEST_F(TeamConn, AStartOnALaterPageIsAnsweredOnceEveryAudienceShowsThatPage) {
    Side presenter, a1, a2;
    ASSERT_NO_FATAL_FAILURE(Gather(&presenter, {&a1, &a2}));
    ShowObj show;
    // Starts past page 1, which is what makes the audiences' page reports count as the answer to
    // the start.
    show.firstPage = 3;
    presenter.session.role = 0;
    presenter.session.show = &show;
    ASSERT_TRUE(TeamSendStart(&presenter.session));
    // Gather left one message in each list, so the start is the second.
    ASSERT_TRUE(Pump([&] { return a1.heard.size() == 2 && a2.heard.size() == 2; }));
    EXPECT_EQ(a1.heard[1].code, uint32_t(TEAMCMD_START));
    for (Side* a : {&a1, &a2}) {
        ASSERT_TRUE(TeamSendPageShown(&a->session, 3));
        // A report that answers nothing, after the page on the same connection.
        ASSERT_TRUE(TeamSendStatus(&a->session, TEAMST_READY));
    }
    auto heard = [&](uint32_t code) {
        return std::count_if(presenter.heard.begin(), presenter.heard.end(),
                             [code](const Heard& h) { return h.type == 1 && h.code == code; });
    };
    // Each READY follows its page report on the same connection, so once both are in, both page
    // reports have been handled. Checking for one PAGE earlier could miss a late second one.
    ASSERT_TRUE(Pump([&] { return heard(TEAMST_READY) == 2; }));
    ASSERT_EQ(heard(TEAMST_PAGE), 1);
    // The show is destroyed before the presenter Side, so the session lets go of it before the
    // sets are torn down.
    presenter.session.show = nullptr;
    TeamConnSetDestroy(presenter.session.set);
    TeamConnSetDestroy(a1.session.set);
    TeamConnSetDestroy(a2.session.set);
}

TEST(TeamConnEvent, ShortAndEmptyBuffersAreIgnored) {
    Side side;
    side.session.roleCallback = OnRole;
    const uint8_t seven[7] = {};
    TeamConnEvent(nullptr, &side.session, 7, seven);
    // Size -1 means a broken connection only together with null data. With data it is ignored like
    // the short buffers.
    TeamConnEvent(nullptr, &side.session, -1, seven);
    TeamConnEvent(nullptr, &side.session, 0, nullptr);
    EXPECT_TRUE(side.heard.empty());
    TeamConnEvent(nullptr, &side.session, -1, nullptr);
    ASSERT_EQ(side.heard.size(), 1u);
    EXPECT_EQ(side.heard[0].type, 1u);
    EXPECT_EQ(side.heard[0].code, 0u);
    // Nothing is expected but a return: a null session must not be followed.
    TeamConnEvent(nullptr, nullptr, -1, nullptr);
}

TEST(TeamConnBareName, RefusesAnythingThatCouldLeadElsewhere) {
    // A dot is fine inside a name, but not at its start or doubled.
    for (const char* ok : {"VCMTCPEN", "vcm_tcp-2", "VCMTCPEN.DLL"})
        EXPECT_TRUE(TeamConnIsBareName(ok)) << ok;
    for (const char* bad : {"", "../VCMTCPEN", "a/b", "a\\b", "C:x", ".hidden", "a..b", "a b"})
        EXPECT_FALSE(TeamConnIsBareName(bad)) << bad;
}

} // namespace
