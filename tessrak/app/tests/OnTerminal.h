#pragma once
// The real server with its standard error on a terminal (a pseudo-terminal):
// what the terminal received and how the server ended.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"

namespace tltest {

// Everything written to a terminal so far (from the master side of a pty).
inline std::string drain(int master) {
    std::string out;
    char buf[4096];
    pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Runs tralvik -path <data> plus `args`; with `stopAfterMs` > 0 sends it
// `stopSignal` that long after the start. Returns the terminal's text.
inline std::string tralvikOnTerminal(const std::vector<std::string>& args, int* status,
                                     int stopAfterMs = 0, int stopSignal = SIGINT) {
    std::vector<std::string> all = {tl::builtProgram("tessrak/tralvik"), "-path",
                                    std::string(TL_SOURCE_DIR) + "/data"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopAfterMs);
    bool stopped = stopAfterMs <= 0;
    std::string out;
    char buf[4096];
    // Reads until the child's side closes (EIO once it has ended).
    for (;;) {
        if (!stopped) {
            pollfd p = {master, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                stopAt - std::chrono::steady_clock::now());
            if (poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) == 0) {
                kill(pid, stopSignal);
                stopped = true;
                continue;
            }
        }
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    waitpid(pid, status, 0);
    close(master);
    return out;
}

}  // namespace tltest
