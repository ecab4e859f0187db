/*
 * Turns each Frame3d into one line of JSON and sends it to a file or standard output. open() picks
 * the target, write() has format() build the line in the member buffer line_ through the bounded
 * Line helper and then flushes it, and close() or the destructor finishes. file_ is null before
 * open() and after close(), and write() fails in both states.
 */
#include "tl3d/ResultWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>

// Entry p names the part at index p of measured, position and velocity, so the orders must agree.
const char* const Frame3d::partNames[Frame3d::PartCount] = {"head", "leftHand", "rightHand"};

namespace {

// Appends to a bounded buffer; text past the end is dropped.
class Line {
  public:
    Line(char* buf, std::size_t cap) : buf_(buf), cap_(cap) { buf_[0] = '\0'; }
    std::size_t length() const { return len_; }

    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len_ + 1 >= cap_) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf_ + len_, cap_ - len_, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what it wrote, hence the cap: with cap_ 10
        // and len_ 7, a text of 5 leaves len_ at 9, not 12.
        if (n > 0) len_ = std::min(cap_ - 1, len_ + static_cast<std::size_t>(n));
    }
    // Nine significant digits: micrometres at metres, more than the data hold.
    void number(double x) {
        // JSON has no NaN or infinity.
        if (std::isfinite(x))
            put("%.9g", x);
        else
            put("null");
    }
    void array(const double* x, int n) {
        put("[");
        for (int i = 0; i < n; ++i) {
            if (i) put(",");
            number(x[i]);
        }
        put("]");
    }

  private:
    char* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
};

}  // namespace

ResultWriter::~ResultWriter() {
    // The message is dropped here, so a caller that must learn of a failed last write calls
    // close() first.
    std::string why;
    close(why);
}

int ResultWriter::open(const std::string& path, std::string& why) {
    path_ = path;
    if (path == "-") {
        file_ = stdout;
        // close() then flushes standard output but leaves it open.
        owned_ = false;
        return 0;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        why = "cannot create output file \"" + path + "\": " + std::strerror(errno);
        return 1;
    }
    owned_ = true;
    return 0;
}

std::size_t ResultWriter::format(char* buf, std::size_t n, const Frame3d& f) {
    if (n == 0) return 0;
    Line out(buf, n);
    out.put(
        "{\"frameNumber\":%ld,\"timestampSec\":%ld,\"timestampUsec\":%ld,\"rightFrameNumber\":%ld",
        f.frameNumber, f.timestampSec, f.timestampUsec, f.rightFrameNumber);
    for (int p = 0; p < Frame3d::PartCount; ++p) {
        const Part3d& m = f.measured[p];
        out.put(",\"%s\":{\"valid\":%d", Frame3d::partNames[p], m.valid ? 1 : 0);
        if (m.valid) {
            out.put(",\"x\":");
            out.number(f.position[p][0]);
            out.put(",\"y\":");
            out.number(f.position[p][1]);
            out.put(",\"z\":");
            out.number(f.position[p][2]);
            out.put(",\"cov\":");
            out.array(m.cov, 6);
            out.put(",\"velocity\":");
            out.array(f.velocity[p], 3);
            out.put(",\"measured\":");
            out.array(m.x, 3);
        } else {
            // The same keys appear as for a valid part, so readers need not test for missing ones.
            out.put(
                ",\"x\":null,\"y\":null,\"z\":null,\"cov\":null,\"velocity\":null,"
                "\"measured\":null");
        }
        out.put("}");
    }
    out.put("}\n");
    return out.length();
}

int ResultWriter::write(const Frame3d& frame, std::string& why) {
    if (!file_) {
        why = "output is not open";
        return 1;
    }
    const std::size_t len = format(line_, sizeof line_, frame);
    // Flushing each line also makes a full disk show at the frame it hits.
    if (std::fwrite(line_, 1, len, file_) != len || std::fflush(file_) != 0) {
        why = "cannot write \"" + path_ + "\": " + std::strerror(errno);
        return 1;
    }
    return 0;
}

int ResultWriter::close(std::string& why) {
    if (!file_) return 0;
    int bad = std::fflush(file_) != 0;
    // Combined with |= so that the file is closed even after a failed flush.
    if (owned_) bad |= std::fclose(file_) != 0;
    file_ = nullptr;
    if (bad) {
        why = "cannot finish \"" + path_ + "\": " + std::strerror(errno);
        return 1;
    }
    return 0;
}
