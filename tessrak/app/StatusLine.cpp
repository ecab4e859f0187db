/*
 * Counts tracking results frame by frame and tells a terminal about them. A run goes through
 * begin(), announce(), update() for each frame and finish(). begin() keeps the descriptor in fd_
 * only if it is a terminal; while fd_ is negative the other three return at once. setupOf() and
 * serviceOf() collect figures from the options and the server, the format functions turn figures
 * into text, and put() writes it out.
 */
#include "tessrak/app/StatusLine.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "tessrak/app/ProgressLine.h"
#include "tessrak/app/TralvikOptions.h"
#include "tessrak/service/ServiceAccess.h"
#include "tessrak/service/TralvikServer.h"
#include "vlImage/vlImage.h"

namespace {

// "\r" goes back to the first column and "\033[K" erases from the cursor to the end of the line. A
// redraw begins with the one and ends with the other, so a shorter text leaves no tail of a longer
// one.
const char kReturn[] = "\r";
const char kEraseToEnd[] = "\033[K";
const char kClear[] = "\r\033[K";

// Appends to a bounded buffer; once full, further text is dropped.
struct Out {
    // len leaves out the terminator and stays at most cap - 1, so the callers can set buf[len] to
    // '\0'. This needs a cap of at least 1, which the format functions check.
    char* buf;
    std::size_t cap;
    std::size_t len = 0;

    template <typename... Args>
    void add(const char* format, Args... args) {
        if (len + 1 >= cap) return;
        // snprintf returns the length it wanted, not what fitted. With cap 10 and len 6, a piece
        // of 7 characters gets 3 of them in, and len becomes 9; further calls then do nothing.
        const int w = std::snprintf(buf + len, cap - len, format, args...);
        if (w < 0) return;
        len = static_cast<std::size_t>(w) < cap - len ? len + static_cast<std::size_t>(w) : cap - 1;
    }
};

// Rounds to the nearest whole number: 2 of 3 gives (200 + 1) / 3 = 67. A whole of 0 gives 0
// instead of a division by zero.
int percent(long part, long whole) {
    return whole > 0 ? static_cast<int>((part * 100 + whole / 2) / whole) : 0;
}

}  // namespace

// The strings in the result are borrowed pointers, so what the options point to must outlive the
// Setup.
StatusLine::Setup StatusLine::setupOf(const TralvikOptions& options, int width, int height) {
    Setup s;
    s.source = vlImage::getSource();
    s.width = width;
    s.height = height;
    s.modelDir = options.libPath;
    s.modelFile = options.tlFilename;
    s.serving = options.serveMode != 0;
    if (!s.serving) return s;
    // The service registers from its own thread; a failure ends the program
    // from there.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    // Either port still being 0 means the service is not ready. After five seconds the ports are
    // taken as they are.
    while ((!TralvikServer::udpPort || !TralvikServer::tcpPort) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.program = tlProgramNumber(TralvikServer::instance);
    s.udpPort = TralvikServer::udpPort;
    s.tcpPort = TralvikServer::tcpPort;
    s.instance = TralvikServer::instance;
    s.allow = options.allowList ? options.allowList : ServiceAccess::defaultAllow;
    s.control = options.allowControlList ? options.allowControlList : ServiceAccess::defaultControl;
    return s;
}

StatusLine::Service StatusLine::serviceOf(const TralvikOptions& options) {
    Service s;
    s.serving = options.serveMode != 0;
    if (!s.serving) return s;
    s.connections = TralvikServer::openConnections();
    s.calls = ServiceAccess::admitted();
    return s;
}

bool StatusLine::begin(int fd, bool live) {
    // Needs the old descriptor, so it comes before fd_ is reset.
    clear();
    fd_ = -1;
    tally_ = Tally();
    if (fd < 0 || !::isatty(fd)) return false;
    fd_ = fd;
    live_ = live;
    start_ = Clock::now();
    // The first line after one interval, when there is a rate to show.
    next_ = start_ + interval;
    lastDraw_ = start_;
    framesAtLastDraw_ = 0;
    return true;
}

void StatusLine::announce(const Setup& setup) {
    if (fd_ < 0) return;
    // The byte held back is for the newline, which takes the place of the terminator.
    std::size_t n = formatSetup(line_, sizeof line_ - 1, setup);
    line_[n++] = '\n';
    put(line_, n);
}

void StatusLine::update(const tlPerson& person, const Service& service) {
    if (fd_ < 0) return;
    // Counted before the test of live_, because finish() sums up runs without a status line too.
    ++tally_.frames;
    if (person.personExists) ++tally_.withPerson;
    // Same order as Tally::valid, which is indexed alongside.
    const tlImagePoint* parts[3] = {&person.leftHand, &person.rightHand, &person.head};
    int tracked = 0;
    for (int i = 0; i < 3; ++i)
        if (parts[i]->valid) {
            ++tally_.valid[i];
            ++tracked;
        }
    if (!live_) return;
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    // Counted from now, not from the old next_, so a stall is followed by one redraw and not by a
    // burst.
    next_ = now + interval;
    // The rate over the last redraw's interval: a camera that slows down
    // shows it at once.
    const double seconds = std::chrono::duration<double>(now - lastDraw_).count();
    // 8 frames in 0.25 seconds show as 32.0 frames/s.
    const double rate = seconds > 0 ? (tally_.frames - framesAtLastDraw_) / seconds : 0;
    lastDraw_ = now;
    framesAtLastDraw_ = tally_.frames;
    std::size_t n = std::strlen(kReturn);
    std::memcpy(line_, kReturn, n);
    const std::size_t erase = std::strlen(kEraseToEnd);
    // The capacity leaves out the leading return and the erase sequence, so the latter still fits
    // behind a text that was cut short.
    n += formatStatus(line_ + n, sizeof line_ - n - erase, tally_, rate, tracked, service);
    std::memcpy(line_ + n, kEraseToEnd, erase);
    put(line_, n + erase);
    drawn_ = true;
}

void StatusLine::finish() {
    if (fd_ < 0) return;
    // The summary must start on an empty line; clear() also needs fd_, which is given up only at
    // the end.
    clear();
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::size_t n = formatSummary(line_, sizeof line_ - 1, tally_, seconds);
    line_[n++] = '\n';
    put(line_, n);
    fd_ = -1;
}

void StatusLine::clear() {
    if (fd_ >= 0 && drawn_) put(kClear, sizeof kClear - 1);
    drawn_ = false;
}

std::size_t StatusLine::formatSetup(char* buf, std::size_t n, const Setup& s) {
    if (n == 0) return 0;
    Out out{buf, n};
    out.add("tralvik: %s, %d x %d, model ", s.source, s.width, s.height);
    // An absolute model file name stands alone; a relative one is shown behind its directory.
    if (s.modelFile[0] != '/') out.add("%s/", s.modelDir);
    out.add("%s, ", s.modelFile);
    if (s.serving)
        out.add(
            "service: program 0x%lx, versions 1 and 2, udp port %d, tcp port %d, instance %d, "
            "callers %s (control: %s)",
            s.program, s.udpPort, s.tcpPort, s.instance, s.allow, s.control);
    else
        out.add("no service (-serve starts it)");
    buf[out.len] = '\0';
    return out.len;
}

std::size_t StatusLine::formatStatus(char* buf, std::size_t n, const Tally& t, double rate,
                                     int partsTracked, const Service& service) {
    if (n == 0) return 0;
    Out out{buf, n};
    // Each frame has three parts to find: after 10 frames, 24 valid parts are 24 of 30, or 80%.
    const long all = t.valid[0] + t.valid[1] + t.valid[2];
    out.add("frame %ld, %.1f frames/s, %d of 3 parts tracked, %d%% valid", t.frames, rate,
            partsTracked, percent(all, 3 * t.frames));
    if (service.serving)
        out.add(", %ld connection%s, %ld call%s answered", service.connections,
                service.connections == 1 ? "" : "s", service.calls, service.calls == 1 ? "" : "s");
    buf[out.len] = '\0';
    return out.len;
}

std::size_t StatusLine::formatSummary(char* buf, std::size_t n, const Tally& t, double seconds) {
    if (n == 0) return 0;
    Out out{buf, n};
    out.add("tralvik: %ld frames in %.1f s", t.frames, seconds);
    if (seconds > 0) out.add(" (%.1f frames/s)", t.frames / seconds);
    // The head is named first but counted last, hence index 2 before 0 and 1.
    out.add(", %ld with a person; valid: head %d%%, left hand %d%%, right hand %d%%", t.withPerson,
            percent(t.valid[2], t.frames), percent(t.valid[0], t.frames),
            percent(t.valid[1], t.frames));
    buf[out.len] = '\0';
    return out.len;
}

void StatusLine::put(const char* text, std::size_t length) { writeToTerminal(fd_, text, length); }
