/*
 * Runs real programs as child processes for tests. A run to completion forks, feeds standard input
 * and drains both outputs in one poll loop, then reaps the child for its status; a background run
 * is only polled with waitpid and ended by signals. Both share the same exec step, and scratch
 * directories and program paths are provided alongside.
 */
#include "testsupport/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tl {

namespace {
// In a forked child: becomes the program, or ends with 127 like a shell.
[[noreturn]] void execOrExit(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
}
}  // namespace

TempDir::TempDir() {
    // mkdtemp writes the final name into this array; on failure path_ stays empty and the
    // destructor removes nothing.
    char tmpl[] = "/tmp/tralvikXXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string builtProgram(const std::string& relative) {
    // The environment wins over the compiled-in directory, and the current directory is the last
    // resort.
    const char* dir = std::getenv("TL_BINARY_DIR");
#ifdef TL_BINARY_DIR
    if (!dir) dir = TL_BINARY_DIR;
#endif
    return std::string(dir ? dir : ".") + "/" + relative;
}

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& stdinText, int timeoutSec, const std::string& workDir) {
    ProgramResult r;
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A copy of in[1] left open in the child would keep its own standard input from ever
        // reaching end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        execOrExit(path, args);
    }
    // The loop below ends on end of file, which cannot come while the parent holds the write ends.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A program that exits without reading its input must cost a failed write, not the test
    // process.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    // Non-blocking writes keep a long input from stalling here while the program itself waits for
    // its output to be drained.
    if (stdinText.empty())
        close(in[1]);
    else
        fcntl(in[1], F_SETFL, O_NONBLOCK);
    bool inOpen = !stdinText.empty();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (!outOpen) fds[0].fd = -1;
        if (!errOpen) fds[1].fd = -1;
        if (!inOpen) fds[2].fd = -1;
        // Recomputed each round, so steady output cannot stretch the time limit.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            r.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 3, left) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hangup can arrive with data still in the pipe, so reading goes on until read
            // returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
        if (inOpen && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], stdinText.data() + written, stdinText.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 || written == stdinText.size()) {
                close(in[1]);
                inOpen = false;
            }
        }
    }
    // Closed before waitpid, since the program may have closed its outputs and still be waiting
    // for end of input.
    if (inOpen) close(in[1]);
    close(out[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    return r;
}

BackgroundProgram::BackgroundProgram(const std::string& path,
                                     const std::vector<std::string>& args) {
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execOrExit(path, args);
    }
}

bool BackgroundProgram::running() {
    if (pid_ <= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        // Once reaped, the process id may be reused, so it is forgotten and never signalled again.
        pid_ = -1;
        return false;
    }
    return true;
}

int BackgroundProgram::stop() {
    if (!running()) return status_;
    kill(pid_, SIGTERM);
    // Up to 50 waits of 20 ms, about one second, to end on SIGTERM before SIGKILL.
    for (int i = 0; i < 50 && running(); ++i) usleep(20000);
    if (running()) {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        status_ = -1;
        pid_ = -1;
    }
    return status_;
}

}  // namespace tl
