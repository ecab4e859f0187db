#pragma once
// Runs a program to completion with the given arguments and collects what it
// wrote and how it ended. Used by tests that drive the real binaries.
#include <string>
#include <vector>

namespace tl {

struct ProgramResult {
    int status = -1;  // exit status; -1 when killed by a signal
    int signal = 0;   // the signal that ended it, if any
    std::string out;  // standard output
    std::string err;  // standard error
    bool timedOut = false;
};

// `timeoutSec` bounds the run: the program is killed when it overruns.
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& stdinText = "", int timeoutSec = 60,
                         const std::string& workDir = "");

// A program running in the background until stop() or destruction (which
// end it with SIGTERM, then SIGKILL). Its output goes to /dev/null.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::string& path, const std::vector<std::string>& args);
    ~BackgroundProgram() { stop(); }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool running();
    // Its process id while it runs, -1 after.
    int pid() const { return pid_; }
    // The exit status, or -1 when it was killed by a signal.
    int stop();

  private:
    int pid_ = -1;
    int status_ = -1;
};

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Path of a program built in this tree (e.g. "tessrak/tralvik").
std::string builtProgram(const std::string& relative);

}  // namespace tl
