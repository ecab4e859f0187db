#include "tl3d/RecordReader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A cursor over one line of JSON. Only what the results log holds is
// understood: objects, numbers, null, true, false and plain strings.
struct Cursor {
    const char* p;

    void blanks() {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    }
    bool take(char c) {
        blanks();
        if (*p != c) return false;
        ++p;
        return true;
    }
    // A key or string value without escapes; [start, end) of its text.
    bool string(const char*& start, const char*& end) {
        if (!take('"')) return false;
        start = p;
        while (*p && *p != '"') {
            if (*p == '\\') return false;
            ++p;
        }
        if (*p != '"') return false;
        end = p++;
        return true;
    }
    bool word(const char* w) {
        blanks();
        const size_t n = std::strlen(w);
        if (std::strncmp(p, w, n) != 0) return false;
        p += n;
        return true;
    }
    // A number, or null (NaN).
    bool number(double& x) {
        blanks();
        if (word("null")) {
            x = NAN;
            return true;
        }
        char* end = nullptr;
        errno = 0;
        x = std::strtod(p, &end);
        if (end == p || errno == ERANGE) return false;
        p = end;
        return true;
    }
    bool skipValue(int depth = 0) {
        blanks();
        if (depth > 8) return false;
        if (*p == '"') {
            const char *s, *e;
            return string(s, e);
        }
        if (*p == '{' || *p == '[') {
            const char close = *p == '{' ? '}' : ']';
            ++p;
            if (take(close)) return true;
            do {
                if (close == '}') {
                    const char *s, *e;
                    if (!string(s, e) || !take(':')) return false;
                }
                if (!skipValue(depth + 1)) return false;
            } while (take(','));
            return take(close);
        }
        if (word("true") || word("false")) return true;
        double x;
        return number(x);
    }
};

bool keyIs(const char* s, const char* e, const char* key) {
    const size_t n = std::strlen(key);
    return static_cast<size_t>(e - s) == n && std::strncmp(s, key, n) == 0;
}

bool wholeInt32(double x) {
    return std::isfinite(x) && x == std::floor(x) && x >= -2147483648.0 && x <= 2147483647.0;
}

bool readPart(Cursor& c, tlImagePoint& part) {
    double valid = 0, v[5] = {NAN, NAN, NAN, NAN, NAN};
    static const char* const names[5] = {"u", "v", "suu", "svv", "suv"};
    if (!c.take('{')) return false;
    if (!c.take('}')) {
        do {
            const char *s, *e;
            if (!c.string(s, e) || !c.take(':')) return false;
            int k = -1;
            for (int i = 0; i < 5; ++i)
                if (keyIs(s, e, names[i])) k = i;
            if (k >= 0) {
                if (!c.number(v[k])) return false;
            } else if (keyIs(s, e, "valid")) {
                if (!c.number(valid)) return false;
            } else if (!c.skipValue()) {
                return false;
            }
        } while (c.take(','));
        if (!c.take('}')) return false;
    }
    bool finite = true;
    for (double x : v) finite = finite && std::isfinite(x);
    part.valid = (valid == 1 && finite) ? 1 : 0;
    part.u = finite ? static_cast<float>(v[0]) : 0.0f;
    part.v = finite ? static_cast<float>(v[1]) : 0.0f;
    part.suu = finite ? static_cast<float>(v[2]) : 0.0f;
    part.svv = finite ? static_cast<float>(v[3]) : 0.0f;
    part.suv = finite ? static_cast<float>(v[4]) : 0.0f;
    return true;
}

}  // namespace

int RecordReader::parseLine(const char* line, tlPerson& person, std::string& why) {
    Cursor c{line};
    tlPerson p;
    std::memset(&p, 0, sizeof p);
    bool haveFrame = false, haveSec = false, haveUsec = false;
    if (!c.take('{')) {
        why = "not a JSON object";
        return 1;
    }
    if (!c.take('}')) {
        do {
            const char *s, *e;
            if (!c.string(s, e) || !c.take(':')) {
                why = "expected a quoted key";
                return 1;
            }
            tlImagePoint* part = keyIs(s, e, "head")        ? &p.head
                                 : keyIs(s, e, "leftHand")  ? &p.leftHand
                                 : keyIs(s, e, "rightHand") ? &p.rightHand
                                                            : nullptr;
            int32_t* whole = keyIs(s, e, "frameNumber")     ? &p.frameNumber
                             : keyIs(s, e, "timestampSec")  ? &p.timestampSec
                             : keyIs(s, e, "timestampUsec") ? &p.timestampUsec
                             : keyIs(s, e, "personExists")  ? &p.personExists
                                                            : nullptr;
            if (part) {
                if (!readPart(c, *part)) {
                    why = "a part is not an object of numbers (line cut short?)";
                    return 1;
                }
            } else if (whole) {
                double x;
                if (!c.number(x) || !wholeInt32(x)) {
                    why =
                        "frameNumber, timestampSec, timestampUsec and personExists must be "
                        "whole numbers";
                    return 1;
                }
                *whole = static_cast<int32_t>(x);
                haveFrame |= whole == &p.frameNumber;
                haveSec |= whole == &p.timestampSec;
                haveUsec |= whole == &p.timestampUsec;
            } else if (!c.skipValue()) {
                why = "unreadable value";
                return 1;
            }
        } while (c.take(','));
        if (!c.take('}')) {
            why = "the object is not closed (line cut short?)";
            return 1;
        }
    }
    c.blanks();
    if (*c.p != '\0') {
        why = "text after the object";
        return 1;
    }
    if (!haveFrame || !haveSec || !haveUsec) {
        why = "frameNumber, timestampSec or timestampUsec missing";
        return 1;
    }
    if (p.timestampUsec < 0 || p.timestampUsec >= 1000000) {
        why = "timestampUsec outside 0 .. 999999";
        return 1;
    }
    person = p;
    return 0;
}

RecordReader::RecordReader(const std::string& path) : PersonStream(path) {}

RecordReader::~RecordReader() {
    if (file_) std::fclose(file_);
}

int RecordReader::open(std::string& why) {
    file_ = std::fopen(getName().c_str(), "r");
    if (!file_) {
        why = "cannot open record file \"" + getName() + "\": " + std::strerror(errno);
        return 1;
    }
    return 0;
}

PersonStream::Status RecordReader::next(tlPerson& person, std::string& why) {
    if (!file_) {
        why = "record file \"" + getName() + "\" is not open";
        return Failed;
    }
    for (;;) {
        if (!std::fgets(line_, sizeof line_, file_)) {
            if (std::ferror(file_)) {
                why = "cannot read record file \"" + getName() + "\": " + std::strerror(errno);
                return Failed;
            }
            return End;
        }
        ++lineNumber_;
        const size_t len = std::strlen(line_);
        const bool whole = len > 0 && line_[len - 1] == '\n';
        if (!whole && !std::feof(file_)) {
            // Longer than any record: pass over the rest of it.
            int ch;
            while ((ch = std::fgetc(file_)) != EOF && ch != '\n') {
            }
            ++skipped_;
            why = getName() + ", line " + std::to_string(lineNumber_) + ": line too long, skipped";
            return Skipped;
        }
        // Blank lines are no records.
        bool blank = true;
        for (size_t i = 0; i < len && blank; ++i)
            blank = std::strchr(" \t\r\n", line_[i]) != nullptr;
        if (blank) continue;
        std::string reason;
        if (parseLine(line_, person, reason) == 0) return Ok;
        ++skipped_;
        why = getName() + ", line " + std::to_string(lineNumber_) + ": " + reason + ", skipped";
        return Skipped;
    }
}
