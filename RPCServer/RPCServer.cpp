#include "RPCServer/RPCServer.h"

#include <fcntl.h>
#include <pthread.h>
#include <rpc/rpc.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>

std::atomic<int> RPCServer::quitFlag{0};

namespace {

// Lets stop() cut a 2-second wait short: its read end sits in every select.
int wakePipe[2] = {-1, -1};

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

    if (int status = self->registerService()) {
        std::fflush(nullptr);
        // Leave at once: the main thread is still running the frame loop,
        // so the process must not run its exit-time destructors under it.
        std::_Exit(status);
    }
    while (quitFlag == 0) service_rpc();
}

void RPCServer::service_rpc() {
    // select can watch only FD_SETSIZE descriptors; the descriptor table is
    // often far larger.
    int n = std::min(getdtablesize(), FD_SETSIZE);
    fd_set readfds = svc_fdset;
    if (wakePipe[0] >= 0 && wakePipe[0] < FD_SETSIZE) FD_SET(wakePipe[0], &readfds);
    timeval timeout = {2, 0};

    switch (select(n, &readfds, nullptr, nullptr, &timeout)) {
        case -1:
            if (errno == EBADF) std::perror("service_rpc (svc_run): select");
            return;
        case 0:
            return;
        default:
            if (wakePipe[0] >= 0 && wakePipe[0] < FD_SETSIZE && FD_ISSET(wakePipe[0], &readfds)) {
                char drain[64];
                while (read(wakePipe[0], drain, sizeof drain) > 0) {
                }
                FD_CLR(wakePipe[0], &readfds);
            }
            svc_getreqset(&readfds);
    }
}
