#pragma once
// The real tralvik server on the demo scene with its service registered at
// the machine's rpcbind, for tests that talk to it as clients do. One server
// at a time on a machine: these tests share the resource lock tralvik_service.
#include <fcntl.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tessrak/service/tlClient.h"

namespace tltest {

inline std::string builtProgram(const char* relative) {
    return std::string(TL_BINARY_DIR) + "/" + relative;
}

// rpcbind answers on this machine (scripts/test starts it).
inline bool rpcbindRunning() {
    timeval t = {2, 0};
    CLIENT* c = clnt_create_timed("localhost", 100000, 2, "tcp", &t);
    if (!c) return false;
    clnt_destroy(c);
    return true;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline size_t countOf(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// A client handle on the registered service; null when none answers.
inline CLIENT* serviceClient(const char* transport, int timeoutSec = 5) {
    timeval t = {timeoutSec, 0};
    CLIENT* c = clnt_create_timed("localhost", TRALVIKPROG, TRALVIKVERS, transport, &t);
    if (c) clnt_control(c, CLSET_TIMEOUT, reinterpret_cast<char*>(&t));
    return c;
}

class TralvikProcess {
  public:
    // Starts `tralvik -video demo -nodpy -serve` plus `extra`. Its standard
    // error is a pipe that a thread collects for stderrText(), so that
    // "-record /dev/stderr" interleaves the records with the messages in the
    // order the server wrote them.
    explicit TralvikProcess(const std::vector<std::string>& extra = {}) {
        pmap_unset(TRALVIKPROG, TRALVIKVERS);
        pmap_unset(TRALVIKPROG, TRALVIKVERS2);
        std::vector<std::string> args = {
            builtProgram("tessrak/tralvik"),     "-video", "demo", "-nodpy", "-serve", "-path",
            std::string(TL_SOURCE_DIR) + "/data"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(errPipe[1], 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(errPipe[1]);
        reader = std::thread([this, fd = errPipe[0]] {
            char buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
                std::lock_guard<std::mutex> lock(errMutex);
                errText.append(buf, static_cast<size_t>(n));
            }
            close(fd);
        });
    }

    ~TralvikProcess() {
        stop();
        if (reader.joinable()) reader.join();
    }

    TralvikProcess(const TralvikProcess&) = delete;
    TralvikProcess& operator=(const TralvikProcess&) = delete;

    // Waits until the service answers over both transports; false when the
    // server ended or did not answer within the bound.
    bool waitServing(int seconds = 60) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (!running()) return false;
            bool both = true;
            for (const char* transport : {"udp", "tcp"}) {
                CLIENT* c = serviceClient(transport, 1);
                both = both && c && tlquit_1(nullptr, c);
                if (c) clnt_destroy(c);
            }
            if (both) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Waits until the frame loop hands over frames (a frame request answered
    // with a frame after the first). Leaves a finished frame handshake behind.
    bool waitFrames(int seconds = 60) {
        CLIENT* c = serviceClient("tcp");
        if (!c) return false;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool flowing = false;
        while (!flowing && running() && std::chrono::steady_clock::now() < end) {
            tlPerson* p = tlframe_1(nullptr, c) ? tlget_frame_result_1(nullptr, c) : nullptr;
            flowing = p && p->frameNumber > 0;
        }
        clnt_destroy(c);
        return flowing;
    }

    bool running() {
        if (pid <= 0 || exited) return false;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            exitStatus = status;
            return false;
        }
        return true;
    }

    // Ends the server and drops its registration.
    void stop() {
        if (running()) {
            kill(pid, SIGTERM);
            int status;
            waitpid(pid, &status, 0);
            exited = true;
        }
        pmap_unset(TRALVIKPROG, TRALVIKVERS);
    }

    // The server's standard error once it holds `word` (the reader thread
    // may be behind the reply that followed the line), or after `seconds`.
    std::string stderrTextWith(const std::string& word, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string text = stderrText();
        while (text.find(word) == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            text = stderrText();
        }
        return text;
    }

    std::string stderrText() {
        std::lock_guard<std::mutex> lock(errMutex);
        return errText;
    }

    pid_t pid = -1;
    bool exited = false;
    int exitStatus = 0;

  private:
    std::thread reader;
    std::mutex errMutex;
    std::string errText;
};

}  // namespace tltest
