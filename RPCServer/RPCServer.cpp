#include "RPCServer/RPCServer.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <rpc/rpc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "RPCServer/ConnectionWatch.h"

std::atomic<int> RPCServer::quitFlag{0};

namespace {

// Lets stop() cut a 2-second wait short: its read end sits in every poll.
int wakePipe[2] = {-1, -1};

std::atomic<int> maxConnections{RPCServer::defaultMaxConnections};
std::atomic<long long> idleNanoseconds{static_cast<long long>(RPCServer::defaultIdleSeconds * 1e9)};
std::atomic<int> openCount{0};

// The service thread's own state: the poll set of each round and the watch
// over connections.
std::vector<pollfd> pollSet;
ConnectionWatch watch;

// Room in the descriptor table for every allowed connection and the
// process's own files; the library sizes its tables from this limit the
// first time it creates a transport.
void makeRoomForConnections() {
    rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    const rlim_t wanted = static_cast<rlim_t>(maxConnections.load()) + 256;
    if (r.rlim_cur >= wanted) return;
    r.rlim_cur = r.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
}

bool openWakePipe() {
    if (wakePipe[0] >= 0) return true;
    return pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

}  // namespace

RPCServer::RPCServer() : child_pid(-1) {}

RPCServer::~RPCServer() { stop(); }

int RPCServer::start() {
    if (thread.joinable()) return 0;
    quitFlag = 0;
    if (!openWakePipe()) {
        std::perror("RPCServer: sproc failed");
        return 1;
    }
    try {
        thread = std::thread(serverThread, this);
    } catch (const std::system_error& e) {
        errno = e.code().value();
        std::perror("RPCServer: sproc failed");
        child_pid = -1;
        return 1;
    }
    return 0;
}

void RPCServer::stop() {
    if (!thread.joinable()) return;
    quitFlag = 1;
    wake();
    thread.join();
}

void RPCServer::wake() {
    if (wakePipe[1] >= 0) {
        char byte = 0;
        (void)!write(wakePipe[1], &byte, 1);
    }
}

void RPCServer::serverThread(RPCServer* self) {
    self->child_pid = static_cast<int>(syscall(SYS_gettid));

    // A client that hangs up before its reply is written must cost only that
    // reply: the write then fails with EPIPE instead of killing the server.
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);

    makeRoomForConnections();
    if (int status = self->registerService()) {
        std::fflush(nullptr);
        // Leave at once: the main thread is still running the frame loop,
        // so the process must not run its exit-time destructors under it.
        std::_Exit(status);
    }
    watch.takeListeners(svc_pollfd, svc_max_pollfd);
    while (quitFlag == 0) {
        const int aside = self->serveAside();
        self->service_rpc(aside < 0 ? 2000 : std::min(aside, 2000));
    }
    self->unregisterService();
}

void RPCServer::setConnectionLimits(int maxConn, double idleSeconds) {
    maxConnections = maxConn;
    idleNanoseconds = static_cast<long long>(idleSeconds * 1e9);
}

int RPCServer::openConnections() { return openCount; }

void RPCServer::service_rpc(int waitMs) {
    // The library's descriptors as they stand, then the wake-up pipe. Slots
    // past the copy stay empty: the library's own walk over the set may
    // look at as many entries as it holds after accepting a connection.
    const int n = svc_max_pollfd;
    pollSet.assign(static_cast<std::size_t>(n) + 1, pollfd{-1, 0, 0});
    std::copy(svc_pollfd, svc_pollfd + n, pollSet.begin());
    for (int i = 0; i < n; ++i)
        if (pollSet[static_cast<std::size_t>(i)].fd >= 0 &&
            holdsConnection(pollSet[static_cast<std::size_t>(i)].fd))
            pollSet[static_cast<std::size_t>(i)].fd = -1;
    pollSet[static_cast<std::size_t>(n)] = {wakePipe[0], POLLIN, 0};
    pollSet.resize(pollSet.size() + 64, pollfd{-1, 0, 0});

    int ready = poll(pollSet.data(), static_cast<nfds_t>(n) + 1, std::clamp(waitMs, 0, 2000));
    const auto now = ConnectionWatch::Clock::now();
    if (ready == -1) {
        if (errno != EINTR) std::perror("service_rpc (svc_run): poll");
        return;
    }
    if (ready > 0) {
        pollfd& wakeSlot = pollSet[static_cast<std::size_t>(n)];
        if (wakeSlot.revents) {
            char drain[64];
            while (wakeSlot.fd >= 0 && read(wakeSlot.fd, drain, sizeof drain) > 0) {
            }
            wakeSlot = pollfd{-1, 0, 0};
            --ready;
        }
        for (int i = 0; i < n; ++i)
            if (pollSet[static_cast<std::size_t>(i)].revents)
                watch.touch(pollSet[static_cast<std::size_t>(i)].fd, now);
        if (ready > 0) svc_getreq_poll(pollSet.data(), ready);
        // A listening socket takes one connection (a datagram socket one
        // request) per call; a crowd waiting to connect is let in in batches,
        // so that it does not queue in front of everyone else for long.
        for (int i = 0; i < n; ++i) {
            const int fd = pollSet[static_cast<std::size_t>(i)].fd;
            if (!pollSet[static_cast<std::size_t>(i)].revents || !watch.isListener(fd)) continue;
            for (int more = 0; more < 64; ++more) {
                pollfd again = {fd, POLLIN, 0};
                if (poll(&again, 1, 0) != 1) break;
                svc_getreq_common(fd);
            }
        }
    }

    watch.reconcile(svc_pollfd, svc_max_pollfd, now);
    watch.trim(now, std::chrono::nanoseconds(idleNanoseconds.load()), maxConnections);
    openCount = watch.open();
    // Connections gone in numbers (a flood that ended), or some gone and the
    // service quiet: hand their buffers back to the system rather than keep
    // them for the next flood.
    static int goneSinceTrim = 0;
    goneSinceTrim += watch.takeGone();
    if (goneSinceTrim >= 256 || (goneSinceTrim > 0 && ready == 0)) {
        malloc_trim(0);
        goneSinceTrim = 0;
    }
}
