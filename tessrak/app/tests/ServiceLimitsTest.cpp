// The real server's service under load and abuse, on loopback: thousands of
// idle connections, idle and surplus connections closed, who may call, and
// the registration at start and end.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"
#include "testsupport/TralvikProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using tltest::TralvikProcess;

long fdCount(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    long n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n - 2;
}

long rssKb(pid_t pid) {
    std::string status = tltest::readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

u_short registeredPort(int proto) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&local, TRALVIKPROG, TRALVIKVERS, static_cast<u_int>(proto));
}

// A socket connected to the service's TCP port from `source` (an address
// of this machine); -1 on failure.
int connectFrom(const char* source, u_short port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A client of the service whose calls come from `source`.
CLIENT* clientFrom(const char* source, bool tcp) {
    const u_short port = registeredPort(tcp ? IPPROTO_TCP : IPPROTO_UDP);
    if (port == 0) return nullptr;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    int sock;
    if (tcp) {
        sock = connectFrom(source, port);
    } else {
        sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from = {};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    if (sock < 0) return nullptr;
    timeval t = {2, 0};
    CLIENT* c = tcp ? clnttcp_create(&to, TRALVIKPROG, TRALVIKVERS, &sock, 0, 0)
                    : clntudp_create(&to, TRALVIKPROG, TRALVIKVERS, t, &sock);
    if (c) {
        clnt_control(c, CLSET_FD_CLOSE, nullptr);
        clnt_control(c, CLSET_TIMEOUT, reinterpret_cast<char*>(&t));
    }
    return c;
}

// True when the peer has closed the connection (read gives end of file or
// a reset) within `seconds`.
bool closedByServer(int fd, double seconds) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return false;
    char b;
    return recv(fd, &b, 1, MSG_DONTWAIT) <= 0;
}

class ServiceLimits : public testing::Test {
  protected:
    void SetUp() override {
        if (!tltest::rpcbindRunning())
            GTEST_SKIP() << "rpcbind is not running on this machine (scripts/test starts it)";
    }
    void start(const std::vector<std::string>& extra) {
        server = std::make_unique<TralvikProcess>(extra);
        ASSERT_TRUE(server->waitServing()) << server->stderrText();
    }
    std::unique_ptr<TralvikProcess> server;
};

// Time for one new client's first call to be answered, once it has its
// handle (through rpcbind, which is not the server's part) and connection.
double newClientMs() {
    CLIENT* c = tltest::serviceClient("tcp", 5);
    if (!c) return 1e9;
    const auto t0 = Clock::now();
    tlPerson* p = tlget_current_1(nullptr, c);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    clnt_destroy(c);
    return p ? ms : 1e9;
}

// 5,000 connections that never send a byte: they all stay open (far past
// the 1,024 descriptors a select set can watch), a new client still gets
// its answer at once, and once they close the server's descriptors and
// memory are back where they were.
TEST_F(ServiceLimits, FiveThousandIdleConnectionsLockNobodyOutAndLeaveNothingBehind) {
    const int kIdle = 5000;
    rlimit r;
    getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_max < kIdle + 600) GTEST_SKIP() << "descriptor limit too low";
    r.rlim_cur = std::max<rlim_t>(r.rlim_cur, kIdle + 600);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &r), 0);
    ASSERT_NO_FATAL_FAILURE(start({"-connections", "6000", "-idle", "120"}));
    // The level to come back to: the tracker at work, one client served.
    ASSERT_TRUE(server->waitFrames());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_LT(newClientMs(), 1e9);
    // A call's connection may still be on its way out: the settled count.
    long fdsBefore = fdCount(server->pid);
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fdsBefore = std::min(fdsBefore, fdCount(server->pid));
    }
    const long rssBefore = rssKb(server->pid);

    const u_short port = registeredPort(IPPROTO_TCP);
    std::vector<int> idle;
    for (int k = 0; k < kIdle; ++k) {
        int fd = connectFrom("127.0.0.1", port);
        ASSERT_GE(fd, 0) << "connection " << k;
        idle.push_back(fd);
    }
    // Until the server holds them all.
    for (int i = 0; i < 300 && fdCount(server->pid) < fdsBefore + kIdle; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(fdCount(server->pid), fdsBefore + kIdle);

    double best = 1e9, worst = 0;
    for (int k = 0; k < 5; ++k) {
        const double ms = newClientMs();
        best = std::min(best, ms);
        worst = std::max(worst, ms);
    }
    std::printf("new client with %d idle connections: best %.1f ms, worst %.1f ms\n", kIdle, best,
                worst);
    EXPECT_LT(worst, 5000.0) << "a new client must get through at all";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(best, 100.0);
#endif

    for (int fd : idle) close(fd);
    long fds = 0, rss = 0;
    for (int i = 0; i < 200; ++i) {
        fds = fdCount(server->pid);
        rss = rssKb(server->pid);
        if (fds <= fdsBefore * 11 / 10 && rss <= rssBefore * 11 / 10) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("server descriptors %ld -> %ld, memory %ld kB -> %ld kB\n", fdsBefore, fds,
                rssBefore, rss);
    EXPECT_LE(fds, fdsBefore * 11 / 10);
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer's allocator keeps freed memory in quarantine.
    EXPECT_LE(rss, rssBefore * 11 / 10);
#endif
    EXPECT_LT(newClientMs(), 1e9);
}

TEST_F(ServiceLimits, IdleConnectionsAreClosedAndTheOldestGoFirstOverTheLimit) {
    ASSERT_NO_FATAL_FAILURE(start({"-connections", "3", "-idle", "2"}));
    const u_short port = registeredPort(IPPROTO_TCP);
    // Over the limit: the first of four goes, the newer three stay. Each is
    // let in by the server before the next comes, so their ages differ.
    std::vector<int> fds;
    for (int k = 0; k < 4; ++k) {
        const long before = fdCount(server->pid);
        fds.push_back(connectFrom("127.0.0.1", port));
        ASSERT_GE(fds.back(), 0);
        for (int i = 0; i < 100 && fdCount(server->pid) == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(closedByServer(fds[0], 3));
    for (int k = 1; k < 4; ++k) EXPECT_FALSE(closedByServer(fds[k], 0.1)) << k;
    // Idle past two seconds (plus a loop round): all closed.
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(closedByServer(fds[k], 5)) << k;
    for (int fd : fds) close(fd);
    // A client that calls keeps its connection.
    CLIENT* c = tltest::serviceClient("tcp");
    ASSERT_NE(c, nullptr);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NE(tlget_current_1(nullptr, c), nullptr) << k;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    clnt_destroy(c);
}

// Callers outside the lists get the authentication error on both
// transports, the refusals are counted, and the control procedures have a
// list of their own. 127.0.0.2 stands for another machine.
TEST_F(ServiceLimits, CallersOutsideTheListsAreRefusedWithAnAuthenticationError) {
    ASSERT_NO_FATAL_FAILURE(
        start({"-allow", "127.0.0.1,127.0.0.2/32", "-allow-control", "127.0.0.1"}));
    struct Case {
        const char* source;
        bool readAllowed, controlAllowed;
    };
    for (bool tcp : {false, true}) {
        for (const Case& k : {Case{"127.0.0.1", true, true}, Case{"127.0.0.2", true, false},
                              Case{"127.0.0.3", false, false}}) {
            SCOPED_TRACE(std::string(k.source) + (tcp ? " tcp" : " udp"));
            CLIENT* c = clientFrom(k.source, tcp);
            ASSERT_NE(c, nullptr);
            rpc_err err;
            // The null call is a read: whoever may read may ping.
            for (bool null : {false, true}) {
                const bool answered =
                    null ? tlquit_1(nullptr, c) != nullptr : tlget_current_1(nullptr, c) != nullptr;
                EXPECT_EQ(answered, k.readAllowed) << (null ? "null" : "current");
                clnt_geterr(c, &err);
                if (!k.readAllowed) {
                    EXPECT_EQ(err.re_status, RPC_AUTHERROR);
                    EXPECT_EQ(err.re_why, AUTH_TOOWEAK);
                }
            }
            EXPECT_EQ(tlforceinit_1(nullptr, c) != nullptr, k.controlAllowed);
            clnt_geterr(c, &err);
            if (!k.controlAllowed) {
                EXPECT_EQ(err.re_why, AUTH_TOOWEAK);
            }
            clnt_destroy(c);
        }
    }
    // Eight refusals: the first reported at once, the latest with the count
    // of the rest once the second is up.
    const std::string err = server->stderrTextWith("8 refused so far");
    EXPECT_NE(err.find("refused procedure 7 from 127.0.0.2 (not in -allow-control); 1 refused"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("refused procedure 7 from 127.0.0.3 (not in -allow); 8 refused so far ("),
              std::string::npos)
        << err;
    EXPECT_LT(tltest::countOf(err, "refused so far"), 8u) << err;
}

// A clean end removes the registration; a second server does not take over
// a live one; a registration whose server is gone is replaced.
TEST_F(ServiceLimits, RegistrationFollowsTheServersLife) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    const u_short port = registeredPort(IPPROTO_TCP);
    ASSERT_NE(port, 0);

    tl::ProgramResult second = tl::runProgram(
        tltest::builtProgram("tessrak/tralvik"),
        {"-video", "demo", "-nodpy", "-serve", "-path", std::string(TL_SOURCE_DIR) + "/data"}, "",
        60);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err,
              "tralvik: service 0x20000095 already running on port " + std::to_string(port) + "\n");
    EXPECT_EQ(registeredPort(IPPROTO_TCP), port) << "the live registration stays";

    for (int sig : {SIGTERM, SIGINT}) {
        kill(server->pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(server->pid, &status, 0), server->pid);
        server->exited = true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sig;
        EXPECT_EQ(registeredPort(IPPROTO_TCP), 0) << "tcp still registered after signal " << sig;
        EXPECT_EQ(registeredPort(IPPROTO_UDP), 0) << "udp still registered after signal " << sig;
        if (sig == SIGTERM) {
            ASSERT_NO_FATAL_FAILURE(start({}));
        }
    }

    // A dead server's entry, pointing at a port nobody listens on.
    int dead = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(dead, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(dead, reinterpret_cast<sockaddr*>(&a), &len);
    const u_short deadPort = ntohs(a.sin_port);
    close(dead);
    pmap_unset(TRALVIKPROG, TRALVIKVERS);
    ASSERT_TRUE(pmap_set(TRALVIKPROG, TRALVIKVERS, IPPROTO_TCP, deadPort));
    tl::ProgramResult replacing =
        tl::runProgram(tltest::builtProgram("tessrak/tralvik"),
                       {"-video", "demo", "-nodpy", "-serve", "-frames", "30", "-path",
                        std::string(TL_SOURCE_DIR) + "/data"},
                       "", 60);
    EXPECT_EQ(replacing.status, 0) << replacing.err;
    EXPECT_EQ(replacing.err, "");
    EXPECT_EQ(registeredPort(IPPROTO_TCP), 0) << "and removed again at its end";
}

// A peer on another network (a network namespace joined by a veth pair,
// 10.231.7.2 calling this machine at 10.231.7.1): refused by default on both
// transports, served once -allow names it.
class OtherHost : public ServiceLimits {
  protected:
    void SetUp() override {
        ServiceLimits::SetUp();
        if (IsSkipped()) return;
        ns = "tlsvc" + std::to_string(getpid());
        veth = "tlv" + std::to_string(getpid() % 100000);
        const std::string up =
            "ip netns add " + ns + " && ip link add " + veth + "a type veth peer name " + veth +
            "b && ip link set " + veth + "b netns " + ns + " && ip addr add 10.231.7.1/30 dev " +
            veth + "a && ip link set " + veth + "a up && ip netns exec " + ns +
            " ip addr add 10.231.7.2/30 dev " + veth + "b && ip netns exec " + ns +
            " ip link set " + veth + "b up && ip netns exec " + ns + " ip link set lo up";
        if (system((up + " >/dev/null 2>&1").c_str()) != 0) {
            TearDown();
            GTEST_SKIP() << "cannot make a network namespace here (needs root and ip)";
        }
    }
    void TearDown() override {
        if (ns.empty()) return;
        (void)!system(
            ("ip link del " + veth + "a >/dev/null 2>&1; ip netns del " + ns + " >/dev/null 2>&1")
                .c_str());
    }
    // tlclient in the other network, asking this machine.
    tl::ProgramResult callFromThere(const char* transport) {
        return tl::runProgram("/usr/sbin/ip",
                              {"netns", "exec", ns, tltest::builtProgram("tessrak/tlclient"), "-H",
                               "10.231.7.1", "-t", transport, "-T", "2", "current"},
                              "", 60);
    }
    std::string ns, veth;
};

TEST_F(OtherHost, RefusedByDefaultServedWhenAllowed) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    for (const char* transport : {"udp", "tcp"}) {
        tl::ProgramResult r = callFromThere(transport);
        EXPECT_EQ(r.status, 3) << transport << ": " << r.err;
        EXPECT_NE(r.err.find("Authentication error"), std::string::npos) << r.err;
    }
    EXPECT_NE(server->stderrTextWith("from 10.231.7.2 (not in -allow)").find("from 10.231.7.2"),
              std::string::npos);
    server.reset();

    ASSERT_NO_FATAL_FAILURE(start({"-allow", "local,10.231.7.0/30"}));
    for (const char* transport : {"udp", "tcp"}) {
        tl::ProgramResult r = callFromThere(transport);
        EXPECT_EQ(r.status, 0) << transport << ": " << r.err;
        EXPECT_EQ(r.out.rfind("frame ", 0), 0u) << r.out;
    }
}

}  // namespace
