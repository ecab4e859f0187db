#include "tessrak/tracker/BlobReport.h"

#include <chrono>
#include <cstring>

namespace blobReport {

namespace {

using Clock = std::chrono::steady_clock;

// A report is known by its three texts. The tracker has a handful; past the
// table's size a report is printed every time rather than lost.
struct Seen {
    const char* cls = nullptr;
    const char* fn = nullptr;
    const char* msg = nullptr;
    Clock::time_point printed;
    long repeats = 0;
};
const int kSeenCapacity = 32;
Seen seen[kSeenCapacity];
int seenCount = 0;
bool limited = false;

Seen* find(const char* cls, const char* fn, const char* msg) {
    for (int k = 0; k < seenCount; ++k) {
        Seen& s = seen[k];
        if (!std::strcmp(s.cls, cls) && !std::strcmp(s.fn, fn) && !std::strcmp(s.msg, msg))
            return &s;
    }
    if (seenCount == kSeenCapacity) return nullptr;
    Seen& s = seen[seenCount++];
    s.cls = cls;
    s.fn = fn;
    s.msg = msg;
    s.printed = Clock::time_point();
    s.repeats = 0;
    return &s;
}

// A line stands for `times` reports; the count is said when it is more than one.
void print(const char* cls, const char* fn, const char* msg, long times) {
    std::cerr << cls << ": ERROR: " << fn << "(): " << msg;
    if (times > 1) std::cerr << " (" << times << " times since last printed)";
    std::cerr << std::endl;
}

}  // namespace

std::ostream& report(const char* cls, const char* fn, const char* msg) {
    print(cls, fn, msg, 1);
    return std::cerr;
}

std::ostream& alert(const char* cls, const char* fn, const char* msg) {
    Seen* s = limited ? find(cls, fn, msg) : nullptr;
    if (!s) return report(cls, fn, msg);
    const Clock::time_point now = Clock::now();
    if (s->printed != Clock::time_point() && now - s->printed < std::chrono::seconds(1)) {
        ++s->repeats;
        return std::cerr;
    }
    print(cls, fn, msg, s->repeats + 1);
    s->printed = now;
    s->repeats = 0;
    return std::cerr;
}

void limitRepeats(bool on) {
    limited = on;
    seenCount = 0;
}

void flushRepeats() {
    for (int k = 0; k < seenCount; ++k) {
        Seen& s = seen[k];
        if (s.repeats == 0) continue;
        print(s.cls, s.fn, s.msg, s.repeats);
        s.repeats = 0;
    }
}

}  // namespace blobReport
