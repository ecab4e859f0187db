#pragma once
// A service thread for an ONC RPC program. The thread shares the whole
// process with the caller: it registers the program (registerService, run in
// the thread, since the RPC library's service state belongs to the thread that
// serves), then answers requests until the server stops it.
//
// The thread's end is the server's end: when registration fails the process
// exits at once with the status registerService returned. stop() (also run by
// the destructor) ends the loop within one round, lets the service remove its
// registration (unregisterService) and joins the thread.
//
// The loop polls every descriptor of the RPC library, so the number of
// connections is bounded only by the connection limit and the descriptor
// table; connections idle longer than the idle time are closed, and over the
// limit the longest idle go first.
#include <atomic>
#include <thread>

class RPCServer {
  public:
    RPCServer();
    virtual ~RPCServer();
    RPCServer(const RPCServer&) = delete;
    RPCServer& operator=(const RPCServer&) = delete;

    // Starts the service thread. 0 on success; 1 when no thread could be
    // started ("RPCServer: sproc failed" and the system's reason on stderr).
    int start();
    // Ends the service loop and waits for the thread; a no-op when not running.
    void stop();

    // One round of request service: waits up to `waitMs` (at most 2 s) for
    // requests on the RPC library's descriptors and dispatches every ready
    // one, then closes idle connections and those over the limit. Connections
    // the server holds (holdsConnection) are not read this round.
    void service_rpc(int waitMs = 2000);

    // Cuts the service loop's wait short, from any thread: the server has
    // work aside that is ready (serveAside).
    static void wake();

    // Connection limits, set before start(): at most `maxConnections` stream
    // connections at a time, each closed after `idleSeconds` without a
    // request. The service thread also raises the descriptor limit to fit.
    static void setConnectionLimits(int maxConnections, double idleSeconds);
    static constexpr int defaultMaxConnections = 1000;
    static constexpr double defaultIdleSeconds = 5;
    // Stream connections open now (for tests and diagnostics).
    static int openConnections();

    // Id of the service thread (the kernel's thread id); -1 before start and
    // when starting failed.
    std::atomic<int> child_pid;
    // Nonzero ends the service loop.
    static std::atomic<int> quitFlag;

  protected:
    // Registers the program's transports. Nonzero: registration failed, the
    // reason is printed, and the process ends with this status.
    virtual int registerService() = 0;
    // Removes the registration once the loop has ended; in the service
    // thread, like registerService.
    virtual void unregisterService() {}
    // Work kept aside between rounds (calls that wait for something), run in
    // the service thread before every round. Returns how long, in ms, the
    // next round may wait for requests before this must run again; -1 when
    // nothing waits.
    virtual int serveAside() { return -1; }
    // A stream connection whose call is kept aside: its next request stays
    // unread until that call is answered, so that the reply goes out on the
    // connection as the library left it.
    virtual bool holdsConnection(int /*fd*/) const { return false; }

  private:
    static void serverThread(RPCServer* self);

    std::thread thread;
};
