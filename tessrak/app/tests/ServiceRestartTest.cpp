// A server stopped with SIGTERM and started again while clients poll it: its
// registration goes with it, and every client finds the new one through
// rpcbind within seconds, tlclient --watch among them.
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessrak/service/tlXdr.h"
#include "testsupport/RunProgram.h"
#include "testsupport/TralvikProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using tltest::TralvikProcess;

// Asks the local rpcbind about UDP first and then TCP. One transport still listed is enough for
// true. pmap_getport gives 0 for a missing entry and also when rpcbind can't be asked, so false
// means something only while rpcbind runs, which the fixture checks.
bool registered() {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (u_int proto : {IPPROTO_UDP, IPPROTO_TCP})
        if (pmap_getport(&local, TRALVIKPROG, TRALVIKVERS, proto) != 0) return true;
    return false;
}

// Ends the server with SIGTERM; its exit status.
int terminate(TralvikProcess& server) {
    kill(server.pid, SIGTERM);
    int status = -1;
    // Blocks until the server has ended, so a caller that then looks at rpcbind sees what the
    // server left behind.
    waitpid(server.pid, &status, 0);
    // The child is reaped by now and its pid no longer stands for it; the flag records that in the
    // object.
    server.exited = true;
    // A server killed by the signal instead of exiting on its own gives -1, which can't pass for a
    // normal exit with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A client that polls the latest result as fast as it can, and on any
// failure looks the service up again.
class Poller {
  public:
    // The thread starts inside the initializer list and keeps the transport pointer, so the text
    // must outlive the poller; the callers pass literals.
    explicit Poller(const char* transport)
        : thread_([this, transport] {
              CLIENT* c = nullptr;
              while (!stop_) {
                  if (!c) c = tltest::serviceClient(transport, 1);
                  tlPerson p = {};
                  // The limit for one call. stop_ is not looked at during a call, so the
                  // destructor may wait about this long.
                  timeval wait = {1, 0};
                  if (c && clnt_call(c, TLGET_CURRENT, tlXdrProc(xdr_void), nullptr,
                                     tlXdrProc(xdr_tlPerson), reinterpret_cast<caddr_t>(&p),
                                     wait) == RPC_SUCCESS) {
                      lastSuccess_ = Clock::now().time_since_epoch().count();
                  } else {
                      // A handle stays tied to the port it was made for, and a restarted server
                      // may listen on another, so it is dropped and the next pass looks the
                      // service up afresh.
                      if (c) clnt_destroy(c);
                      c = nullptr;
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  }
              }
              if (c) clnt_destroy(c);
          }) {}
    ~Poller() {
        // Must come before the join, or the loop would go on and the join would not return.
        stop_ = true;
        thread_.join();
    }
    Clock::time_point lastSuccess() const {
        return Clock::time_point(Clock::duration(lastSuccess_.load()));
    }

  private:
    // Both atomics are declared before thread_ because members are built in this order and the new
    // thread uses them at once. A lastSuccess_ of 0 means no call has succeeded yet.
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> lastSuccess_{0};
    std::thread thread_;
};

class ServiceRestart : public testing::Test {
  protected:
    void SetUp() override {
        if (!tltest::rpcbindRunning())
            GTEST_SKIP() << "rpcbind is not running on this machine (scripts/test starts it)";
    }
};

TEST_F(ServiceRestart, EightPollingClientsAreBackWithinThreeSeconds) {
    auto server = std::make_unique<TralvikProcess>();
    ASSERT_TRUE(server->waitServing()) << server->stderrText();
    std::vector<std::unique_ptr<Poller>> clients;
    // Even k polls over UDP and odd k over TCP, four of each.
    for (int k = 0; k < 8; ++k) clients.push_back(std::make_unique<Poller>(k % 2 ? "tcp" : "udp"));
    // True when every client has had a reply later than the given time. With the clock's zero
    // point it asks whether each has been served at all.
    const auto served = [&](Clock::time_point since) {
        for (auto& c : clients)
            if (c->lastSuccess() <= since) return false;
        return true;
    };
    // Waits up to 100 x 50 ms = 5 s for the first replies.
    for (int i = 0; i < 100 && !served(Clock::time_point()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(served(Clock::time_point()));

    EXPECT_EQ(terminate(*server), 0);
    EXPECT_FALSE(registered()) << "rpcinfo would list a dead port";

    // Taken before the new server is launched, so the measured time includes its start-up.
    const auto restart = Clock::now();
    server = std::make_unique<TralvikProcess>();
    // The 10 s cap ends the wait if a client stays away; the checks below then name it, and 3 s is
    // the real limit.
    while (!served(restart) && Clock::now() - restart < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // When the last of them came back (to within the 10 ms step).
    const double slowest = std::chrono::duration<double>(Clock::now() - restart).count();
    std::printf("all 8 clients served again %.2f s after the restart\n", slowest);
    for (std::size_t k = 0; k < clients.size(); ++k)
        EXPECT_GT(clients[k]->lastSuccess(), restart) << "client " << k << " never came back";
    EXPECT_LT(slowest, 3.0);
    // Stops the pollers while the server still answers, so no last call has to run into its
    // timeout.
    clients.clear();
    EXPECT_EQ(terminate(*server), 0);
    EXPECT_FALSE(registered());
}

TEST_F(ServiceRestart, WatchingClientReconnectsAndSaysSo) {
    auto server = std::make_unique<TralvikProcess>();
    ASSERT_TRUE(server->waitServing()) << server->stderrText();
    for (const char* transport : {"tcp", "udp"}) {
        SCOPED_TRACE(transport);
        tl::ProgramResult watched;
        // The thread writes watched, which is read only after the join. The server left running by
        // one pass serves the next transport.
        std::thread watcher([&] {
            watched = tl::runProgram(
                tltest::builtProgram("tessrak/tlclient"),
                {"-t", transport, "-T", "1", "--watch", "-n", "300", "-i", "10", "current"}, "",
                60);
        });
        // Lets the watch get going, so that the loss falls in the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(terminate(*server), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server = std::make_unique<TralvikProcess>();
        ASSERT_TRUE(server->waitServing()) << server->stderrText();
        watcher.join();
        EXPECT_EQ(watched.status, 0) << watched.err;
        // The text stops at the bracket because the reason that follows may vary.
        EXPECT_NE(watched.err.find("tlclient: lost the service on localhost over " +
                                   std::string(transport) + " ("),
                  std::string::npos)
            << watched.err;
        EXPECT_NE(watched.err.find("tlclient: reconnected to localhost over " +
                                   std::string(transport) + "\n"),
                  std::string::npos)
            << watched.err;
        std::size_t lines = 0;
        for (char c : watched.out) lines += c == '\n';
        // Exactly the count asked for: the break neither loses a line nor adds one.
        EXPECT_EQ(lines, 300u);
    }
}

}  // namespace
