/*
 * Builds one person record as a line of JSON by appending pieces to a bounded buffer that the
 * caller owns. The formatter writes the header numbers, then passes each of the three parts
 * through the same point writer, which adds a confidence only when it is given a pointer to one.
 * Numbers are first printed into a small local array and then go through the same bounded append
 * as fixed text, so the buffer's end is checked in one place.
 */
#include "tessrak/service/tlPersonJson.h"

#include <cmath>
#include <cstdio>

namespace {

// Appends to a bounded buffer; once full, further text is dropped and the
// length stays at the capacity.
struct Out {
    char* buf;
    std::size_t cap;
    std::size_t len = 0;

    // Stops at cap - 1 to keep a byte for the terminator: with cap 4, "null" is stored as "nul"
    // and len is 3.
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
        if (!std::isfinite(v)) {
            text("null");
            return;
        }
        char tmp[32];
        std::snprintf(tmp, sizeof tmp, "%.9g", static_cast<double>(v));
        text(tmp);
    }
    void point(const char* name, const tlImagePoint& p, const float* confidence) {
        text(",\"");
        text(name);
        text("\":{\"valid\":");
        integer(p.valid);
        if (confidence) {
            text(",\"confidence\":");
            real(*confidence);
        }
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

std::size_t tlPersonJson::format(char* buf, std::size_t n, const tlPerson& person, const char* call,
                                 const tlConfidence* confidence) {
    // With no room even for a terminator nothing may be written, since text() stores one even when
    // it drops everything.
    if (n == 0) return 0;
    Out out{buf, n};
    out.text("{");
    if (call) {
        out.text("\"call\":\"");
        // Copied without escaping, so call must hold no quote, backslash or control character.
        out.text(call);
        out.text("\",");
    }
    out.text("\"frameNumber\":");
    out.integer(person.frameNumber);
    out.text(",\"timestampSec\":");
    out.integer(person.timestampSec);
    out.text(",\"timestampUsec\":");
    out.integer(person.timestampUsec);
    out.text(",\"personExists\":");
    out.integer(person.personExists);
    out.point("leftHand", person.leftHand, confidence ? &confidence->leftHand : nullptr);
    out.point("rightHand", person.rightHand, confidence ? &confidence->rightHand : nullptr);
    out.point("head", person.head, confidence ? &confidence->head : nullptr);
    out.text("}\n");
    return out.len;
}
