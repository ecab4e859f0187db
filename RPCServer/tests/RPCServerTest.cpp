// The service-thread base: where registration runs, how the loop ends, and
// that the thread really serves requests over a socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "RPCServer/RPCServer.h"

namespace {

// Any program number will do as long as the client and svc_register agree on it.
constexpr unsigned long kProg = 0x20000f00;  // registered with no rpcbind, only in-process
constexpr unsigned long kVers = 1;

// Procedure 1 replies with 42; every other number, the customary null procedure 0 included, gets
// the no-such-procedure error.
void answer(svc_req* rq, SVCXPRT* xprt) {
    static int reply = 42;
    if (rq->rq_proc != 1) {
        svcerr_noproc(xprt);
        return;
    }
    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_int)),
                  reinterpret_cast<caddr_t>(&reply));
}

class ProbeServer : public RPCServer {
  public:
    explicit ProbeServer(int status) : status(status) {}
    // Stops here rather than in the base destructor: by then the atomics below are gone and
    // virtual calls no longer reach this class, while the thread may still need both.
    ~ProbeServer() override { stop(); }

    int registerService() override {
        registeredOn = static_cast<int>(syscall(SYS_gettid));
        if (status != 0) {
            std::fputs("probe: registration failed", stderr);
            return status;
        }
        // RPC_ANYSOCK has the library open a socket on a free port, and protocol 0 in svc_register
        // keeps the registration inside the process. port is stored last, so a nonzero value tells
        // the waiting test that registration is complete.
        SVCXPRT* udp = svcudp_create(RPC_ANYSOCK);
        if (!udp || !svc_register(udp, kProg, kVers, answer, 0)) return 1;
        port = udp->xp_port;
        return 0;
    }

    // Polls for up to 500 x 10 ms = 5 s; false means no port was published in that time.
    bool waitRegistered() {
        for (int i = 0; i < 500 && port == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return port != 0;
    }

    const int status;
    std::atomic<int> registeredOn{0};
    std::atomic<int> port{0};
};

TEST(RPCServer, ChildPidIsMinusOneUntilStarted) {
    ProbeServer server(0);
    EXPECT_EQ(server.child_pid, -1);
}

TEST(RPCServer, RegistersAndServesInItsOwnThreadUntilStopped) {
    ProbeServer server(0);
    ASSERT_EQ(server.start(), 0);
    ASSERT_TRUE(server.waitRegistered());
    EXPECT_EQ(server.child_pid, server.registeredOn);
    EXPECT_NE(server.registeredOn, static_cast<int>(syscall(SYS_gettid)));

    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server.port.load()));
    int sock = RPC_ANYSOCK;
    // The address already holds the port, so no port mapper is asked. An unanswered datagram is
    // sent again after 1 s, within the 5 s allowed for the whole call.
    CLIENT* clnt = clntudp_create(&addr, kProg, kVers, timeval{1, 0}, &sock);
    ASSERT_NE(clnt, nullptr);
    int result = 0;
    timeval timeout = {5, 0};
    EXPECT_EQ(
        clnt_call(clnt, 1, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)),
                  nullptr, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_int)),
                  reinterpret_cast<caddr_t>(&result), timeout),
        RPC_SUCCESS);
    EXPECT_EQ(result, 42);
    clnt_destroy(clnt);

    server.stop();
    EXPECT_NE(RPCServer::quitFlag, 0);
    server.stop();  // a second stop is harmless
}

TEST(RPCServer, CanBeStartedAgainAfterStop) {
    ProbeServer server(0);
    ASSERT_EQ(server.start(), 0);
    // The stop may come while the thread is still registering. quitFlag is static and stays set
    // afterwards, so the next start must clear it or the new loop would end at once.
    server.stop();
    ASSERT_EQ(server.start(), 0);
    EXPECT_EQ(RPCServer::quitFlag, 0);
    server.stop();
}

TEST(RPCServerDeathTest, FailedRegistrationEndsTheProcessWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The endless loop never leaves the statement, so the exit has to come from the service
    // thread.
    EXPECT_EXIT(
        {
            ProbeServer server(3);
            server.start();
            // The main thread goes on with its own work meanwhile.
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        },
        testing::ExitedWithCode(3), "probe: registration failed");
}

}  // namespace
