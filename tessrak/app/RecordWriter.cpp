/*
 * Appends each person record to a file as one line of JSON. open() sets the descriptor and clears
 * the state of an earlier run, write() has format() build the line in a fixed buffer and pushes it
 * out, and close() reports whether the run went well. The good and failed members tie them
 * together: good is where the last whole line ends, and failed stops later writes until the next
 * open().
 */
#include "tessrak/app/RecordWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tessrak/service/tlPersonJson.h"

RecordWriter::~RecordWriter() { close(); }

// An earlier file is closed first, so one writer can be opened again. A path needs room for its
// terminator: 511 characters fit, 512 are refused.
int RecordWriter::open(const char* path) {
    close();
    failed = 0;
    good = 0;
    if (!path || std::strlen(path) >= sizeof path_) {
        std::fprintf(stderr, "tralvik: record file name too long or missing\n");
        return 1;
    }
    // The copy serves the later messages of write() and close(). For "-" the descriptor is a
    // duplicate, so close() leaves standard output itself open.
    std::snprintf(path_, sizeof path_, "%s", path);
    // "-": standard output, where a service manager's journal takes it.
    if (std::strcmp(path_, "-") == 0)
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    else
        fd = ::open(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "tralvik: cannot open record file \"%s\": %s\n", path_,
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

std::size_t RecordWriter::format(char* buf, std::size_t n, const tlPerson& person,
                                 const tlConfidence* confidence, int width, int height,
                                 double sourceTime) {
    const std::size_t len = tlPersonJson::format(buf, n, person, nullptr, confidence);
    const bool size = width > 0 && height > 0;
    const bool time = std::isfinite(sourceTime);
    // Only a line ending in "}\n" is extended; the length test comes first so that len - 2 cannot
    // wrap.
    if ((!size && !time) || len < 2 || buf[len - 2] != '}' || buf[len - 1] != '\n') return len;
    // The added keys go in before the object's closing brace: the frame size,
    // then the source's own time. A line that would not take them whole stays
    // as it was.
    char extra[96];
    int e = 0;
    if (size) e = std::snprintf(extra, sizeof extra, ",\"width\":%d,\"height\":%d", width, height);
    // The test on e keeps sizeof extra - e from wrapping. A time near 1e300 would need some 300
    // digits: e then passes 96 and the line is returned unextended.
    if (time && e >= 0 && static_cast<std::size_t>(e) < sizeof extra)
        e += std::snprintf(extra + e, sizeof extra - e, ",\"sourceTime\":%.6f", sourceTime);
    // With len 100 and a 640 x 480 frame, the 25 characters of the size go in at 98 and the result
    // is 98 + 25 + 2 = 125.
    const std::size_t at = len - 2;
    if (e < 0 || static_cast<std::size_t>(e) >= sizeof extra ||
        at + static_cast<std::size_t>(e) + 3 > n)
        return len;
    std::memcpy(buf + at, extra, static_cast<std::size_t>(e));
    // Three bytes: the terminator is copied too, hence the + 3 in the room test.
    std::memcpy(buf + at + e, "}\n", 3);
    return at + static_cast<std::size_t>(e) + 2;
}

int RecordWriter::write(const tlPerson& person, const tlConfidence* confidence, double sourceTime) {
    if (fd < 0 || failed) return 1;
    const std::size_t len =
        format(line, sizeof line, person, confidence, width_, height_, sourceTime);
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, line + done, len - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk.
        const int why = n < 0 ? errno : ENOSPC;
        // Whatever part of the line went out is taken back, so that a reader
        // never meets a half line.
        const char* cut = "";
        if (done > 0 && ftruncate(fd, good) != 0) cut = " (and the partial line stays)";
        std::fprintf(stderr, "tralvik: cannot write record file \"%s\": %s%s\n", path_,
                     std::strerror(why), cut);
        failed = 1;
        return 1;
    }
    // Moved on only after the whole line is out, as ftruncate() cuts back to it.
    good += static_cast<off_t>(len);
    return 0;
}

// Also returns 1 for an earlier failed write. The destructor drops this result, so a caller who
// needs it calls close() itself.
int RecordWriter::close() {
    if (fd < 0) return 0;
    int bad = failed;
    if (::close(fd) != 0) {
        std::fprintf(stderr, "tralvik: cannot close record file \"%s\": %s\n", path_,
                     std::strerror(errno));
        bad = 1;
    }
    fd = -1;
    return bad ? 1 : 0;
}
