#pragma once
// A service thread for an ONC RPC program. The thread shares the whole
// process with the caller: it registers the program (registerService, run in
// the thread, since the RPC library's service state belongs to the thread that
// serves), then answers requests until the server stops it.
//
// The thread's end is the server's end: when registration fails the process
// exits at once with the status registerService returned. stop() (also run by
// the destructor) ends the loop within one round and joins the thread.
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

    // One round of request service: waits up to 2 s for requests on the RPC
    // library's descriptors and dispatches every ready one.
    static void service_rpc();

    // Id of the service thread (the kernel's thread id); -1 before start and
    // when starting failed.
    std::atomic<int> child_pid;
    // Nonzero ends the service loop.
    static std::atomic<int> quitFlag;

  protected:
    // Registers the program's transports. Nonzero: registration failed, the
    // reason is printed, and the process ends with this status.
    virtual int registerService() = 0;

  private:
    static void serverThread(RPCServer* self);
    static void wake();

    std::thread thread;
};
