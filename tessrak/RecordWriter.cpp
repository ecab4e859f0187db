/*
 * Writes each person record as one line of JSON to a file. open() comes first and keeps the path
 * for later messages; write() has format() build the line through Out and then puts it out;
 * close() gives the status for the file. The failed flag ties them together: write() sets it,
 * close() reports it and open() clears it.
 */
#include "tessrak/RecordWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Appends to a bounded buffer; once full, further text is dropped and the
// length stays at the capacity.
struct Out {
    char* buf;
    // Must be at least 1, since text() always writes the terminator: with a cap of 8, len stops at
    // 7 and buf[7] holds the zero.
    std::size_t cap;
    std::size_t len = 0;

    void text(const char* s) {
        while (*s && len + 1 < cap) buf[len++] = *s++;
        buf[len] = '\0';
    }
    void integer(long v) {
        char tmp[32];
        std::snprintf(tmp, sizeof tmp, "%ld", v);
        text(tmp);
    }
    void real(float v) {
        // JSON has no spelling for NaN or infinity.
        if (!std::isfinite(v)) {
            text("null");
            return;
        }
        // Nine significant digits give the float back exactly.
        char tmp[32];
        std::snprintf(tmp, sizeof tmp, "%.9g", static_cast<double>(v));
        text(tmp);
    }
    void point(const char* name, const tlImagePoint& p) {
        text(",\"");
        text(name);
        text("\":{\"valid\":");
        integer(p.valid);
        text(",\"u\":");
        real(p.u);
        text(",\"v\":");
        real(p.v);
        text(",\"suu\":");
        real(p.suu);
        text(",\"svv\":");
        real(p.svv);
        text(",\"suv\":");
        real(p.suv);
        text("}");
    }
};

}  // namespace

// The status of close() is lost here, so a caller who needs it must call close() first.
RecordWriter::~RecordWriter() { close(); }

int RecordWriter::open(const char* path) {
    close();
    failed = 0;
    if (!path || std::strlen(path) >= sizeof path_) {
        std::fprintf(stderr, "tralvik: record file name too long or missing\n");
        return 1;
    }
    std::snprintf(path_, sizeof path_, "%s", path);
    file = std::fopen(path_, "w");
    if (!file) {
        std::fprintf(stderr, "tralvik: cannot open record file \"%s\": %s\n", path_,
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

std::size_t RecordWriter::format(char* buf, std::size_t n, const tlPerson& person) {
    if (n == 0) return 0;
    Out out{buf, n};
    out.text("{\"frameNumber\":");
    out.integer(person.frameNumber);
    out.text(",\"timestampSec\":");
    out.integer(person.timestampSec);
    out.text(",\"timestampUsec\":");
    out.integer(person.timestampUsec);
    out.text(",\"personExists\":");
    out.integer(person.personExists);
    out.point("leftHand", person.leftHand);
    out.point("rightHand", person.rightHand);
    out.point("head", person.head);
    out.text("}\n");
    return out.len;
}

int RecordWriter::write(const tlPerson& person) {
    if (!file) return 1;
    const std::size_t len = format(line, sizeof line, person);
    // Flushing after each record makes an error show at the record that met it rather than at
    // close().
    if (std::fwrite(line, 1, len, file) != len || std::fflush(file) != 0) {
        // One message per opened file; later failures still return 1.
        if (!failed)
            std::fprintf(stderr, "tralvik: cannot write record file \"%s\": %s\n", path_,
                         std::strerror(errno));
        failed = 1;
        return 1;
    }
    return 0;
}

int RecordWriter::close() {
    if (!file) return 0;
    // fclose() stands first in the condition so that the file is closed even after an earlier
    // failure.
    const int bad = std::fclose(file) != 0 || failed;
    file = nullptr;
    return bad ? 1 : 0;
}
