/*
 * Turns a text log of tracker records into tlPerson values, one line at a time. next() has
 * readLine() copy a line into the fixed buffer line_, turns away lines that are too long or hold
 * binary bytes, gives the rest to parseLine(), and then compares the frame number with the last
 * one handed out. parseLine() walks the text with a Cursor, whose methods move p forward as they
 * match, and leaves each part to readPart(). open() must succeed before next(), which otherwise
 * reports Failed. A bad line costs only itself: it is counted in skipped_ and the following call
 * carries on after it.
 */
#include "tl3d/RecordReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A cursor over one line of JSON. Only what the results log holds is
// understood: objects, numbers, null, true, false and plain strings.
struct Cursor {
    // Points into a NUL-terminated line. The NUL matches nothing the methods look for, so they
    // stop there without knowing the length.
    const char* p;

    void blanks() {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    }
    // Leading blanks are consumed even when the answer is false, so a caller can try take('}') and
    // then another token from the same place.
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
        // Stopping at the NUL makes an unclosed quote on a cut line a failure. A backslash is
        // refused because start and end mark raw text, and nothing here decodes an escape.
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
        // p moves only on a match, which lets number() try null first and then give the same text
        // to strtod.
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
        // strtod sets errno only when it fails, so an older value has to be cleared first. 1e400
        // then gives ERANGE and is refused, and end == p means there was no number at all.
        errno = 0;
        x = std::strtod(p, &end);
        if (end == p || errno == ERANGE) return false;
        p = end;
        return true;
    }
    // Calls itself for nested values, with depth limiting the stack a line can use. The outermost
    // value has depth 0 and a value at depth 9 is refused.
    bool skipValue(int depth = 0) {
        blanks();
        if (depth > 8) return false;
        if (*p == '"') {
            const char *s, *e;
            return string(s, e);
        }
        if (*p == '{' || *p == '[') {
            // The closing character also tells the loop whether to expect a key and a colon before
            // each value, as only an object has them.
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
    // The key runs on into the rest of the line with no NUL at e, so the lengths must agree too:
    // "head2" has 5 characters against 4 and fails, though its first four match "head".
    const size_t n = std::strlen(key);
    return static_cast<size_t>(e - s) == n && std::strncmp(s, key, n) == 0;
}

bool wholeInt32(double x) {
    // Must hold before the cast to int32_t, which is undefined for a double out of range. 12 and
    // 12.0 pass; 12.5 fails, and so does null, which arrives as NaN.
    return std::isfinite(x) && x == std::floor(x) && x >= -2147483648.0 && x <= 2147483647.0;
}

// A part's numbers are stored as floats: a finite double beyond a float's
// range would turn into infinity there and pass as a valid part.
bool fitsFloat(double x) { return !std::isfinite(x) || std::fabs(x) <= FLT_MAX; }

// 1 for a part that is an object of numbers; 2 when a number is beyond what
// a float holds.
int readPart(Cursor& c, tlImagePoint& part) {
    // The NaN start makes a missing number look like a null one, and valid starts at 0, so a part
    // lacking any of these keys ends up invalid.
    double valid = 0, v[5] = {NAN, NAN, NAN, NAN, NAN};
    static const char* const names[5] = {"u", "v", "suu", "svv", "suv"};
    if (!c.take('{')) return false;
    if (!c.take('}')) {
        do {
            const char *s, *e;
            if (!c.string(s, e) || !c.take(':')) return false;
            // k indexes names and v alike, so both must keep one order, which the casts at the end
            // rely on as well.
            int k = -1;
            for (int i = 0; i < 5; ++i)
                if (keyIs(s, e, names[i])) k = i;
            if (k >= 0) {
                if (!c.number(v[k])) return 0;
            } else if (keyIs(s, e, "valid")) {
                if (!c.number(valid)) return 0;
            } else if (!c.skipValue()) {
                return 0;
            }
        } while (c.take(','));
        if (!c.take('}')) return 0;
    }
    // Tested before finiteness because the outcome differs: 1e39 is finite but above FLT_MAX
    // (about 3.4e38) and fails the whole line, while a NaN only makes this part invalid.
    for (double x : v)
        if (!fitsFloat(x)) return 2;
    bool finite = true;
    for (double x : v) finite = finite && std::isfinite(x);
    // One non-finite number zeroes all five, so no NaN is stored. A part with valid 0 and finite
    // numbers keeps its numbers.
    part.valid = (valid == 1 && finite) ? 1 : 0;
    part.u = finite ? static_cast<float>(v[0]) : 0.0f;
    part.v = finite ? static_cast<float>(v[1]) : 0.0f;
    part.suu = finite ? static_cast<float>(v[2]) : 0.0f;
    part.svv = finite ? static_cast<float>(v[3]) : 0.0f;
    part.suv = finite ? static_cast<float>(v[4]) : 0.0f;
    return 1;
}

}  // namespace

int RecordReader::parseLine(const char* line, tlPerson& person, std::string& why,
                            double* sourceTime) {
    Cursor c{line};
    // The line is built up here and copied to the caller only at the end, so a failure leaves
    // person and sourceTime as they were. The zero fill makes an absent part invalid and an absent
    // personExists 0.
    tlPerson p;
    std::memset(&p, 0, sizeof p);
    double source = NAN;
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
            // The key selects where its value goes. At most one of part and whole is set; with
            // neither, the value is sourceTime or is skipped.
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
                const int got = readPart(c, *part);
                if (got == 0) {
                    why = "a part is not an object of numbers (line cut short?)";
                    return 1;
                }
                if (got == 2) {
                    why = "a number of " + std::string(s, e) + " is beyond the range of a float";
                    return 1;
                }
            } else if (keyIs(s, e, "sourceTime")) {
                if (!c.number(source)) {
                    why = "sourceTime is not a number";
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
                // Presence needs its own flags, since a 0 in p could be a real value or a missing
                // key. personExists is not required and has none.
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
    // Only blanks may follow, so two objects run together on one line are refused rather than the
    // second being lost unnoticed.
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
    if (sourceTime) *sourceTime = source;
    return 0;
}

// The path doubles as the stream's name, so open() and every message take it from getName().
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
    // A directory opens for reading and fails only at the first read.
    struct stat st;
    if (::fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "record file \"" + getName() + "\" is a directory";
        std::fclose(file_);
        file_ = nullptr;
        return 1;
    }
    return 0;
}

// One line into line_ (without the newline): 0 at the end of the file, 1
// with the line, 2 when it was longer than the buffer (the rest is passed
// over). nul_ and junk_ tell the first NUL byte and the first other control
// byte, as columns from 1, or 0.
int RecordReader::readLine() {
    size_t len = 0;
    int ch = EOF;
    bool any = false, tooLong = false;
    // The marks describe one line only; left standing, they would condemn the lines after it.
    nul_ = junk_ = 0;
    while ((ch = std::getc(file_)) != EOF) {
        any = true;
        if (ch == '\n') break;
        const long column = static_cast<long>(len) + 1;
        if (ch == 0 && nul_ == 0) nul_ = column;
        // Tab and carriage return pass, so files with CR LF line ends can be read. Bytes from 0x80
        // up pass too, since getc returns them as 128 to 255.
        const bool control = (ch < 0x20 && ch != '\t' && ch != '\r') || ch == 0x7f;
        if (control && ch != 0 && junk_ == 0) {
            junk_ = column;
            junkByte_ = ch;
        }
        // One place is kept for the closing NUL: 4095 bytes fit and the next sets tooLong. Reading
        // still goes on to the newline, so the next call starts at a new line.
        if (len + 1 < sizeof line_)
            line_[len++] = static_cast<char>(ch);
        else
            tooLong = true;
    }
    line_[len] = '\0';
    // An empty line has read its newline and returns 1, so 0 is left for the end of the file. A
    // last line without a newline still counts as a line.
    if (!any) return 0;
    return tooLong ? 2 : 1;
}

PersonStream::Status RecordReader::next(tlPerson& person, std::string& why) {
    if (!file_) {
        why = "record file \"" + getName() + "\" is not open";
        return Failed;
    }
    for (;;) {
        const int got = readLine();
        if (got == 0) {
            // getc returns EOF both at the end and on a read error; only ferror tells them apart.
            if (std::ferror(file_)) {
                why = "cannot read record file \"" + getName() + "\": " + std::strerror(errno);
                return Failed;
            }
            if (outOfOrder_ > 0)
                why = getName() + ": " + std::to_string(outOfOrder_) +
                      " records out of frame order, passed over";
            return End;
        }
        // Blank and refused lines are counted as well, so the number in a message is the line's
        // place in the file.
        ++lineNumber_;
        const std::string where = getName() + ", line " + std::to_string(lineNumber_) + ": ";
        if (got == 2) {
            ++skipped_;
            why = where + "line too long, skipped";
            return Skipped;
        }
        // Checked before parsing because a NUL byte would pass for the end of the text and hide
        // whatever follows it.
        if (nul_ || junk_) {
            char what[96];
            if (nul_)
                std::snprintf(what, sizeof what, "a NUL byte at column %ld", nul_);
            else
                std::snprintf(what, sizeof what, "binary data (byte 0x%02x at column %ld)",
                              junkByte_, junk_);
            ++skipped_;
            why = where + what + ", not a record; skipped";
            return Skipped;
        }
        // Blank lines are no records.
        bool blank = true;
        for (const char* q = line_; *q && blank; ++q) blank = std::strchr(" \t\r", *q) != nullptr;
        if (blank) continue;
        std::string reason;
        // On success this fills person before the frame order is checked, so the caller may use
        // person only after Ok.
        if (parseLine(line_, person, reason, &sourceTime_) != 0) {
            ++skipped_;
            why = where + reason + ", skipped";
            return Skipped;
        }
        // The pairers need each side in frame order; a record that goes back
        // cannot be paired any more. Said once, counted at the end.
        if (haveLast_ && person.frameNumber <= lastFrame_) {
            // A repeated number counts as going back. For frames 5, 6, 6, 4, 7 the second 6 and
            // the 4 are passed over, 7 is handed out, and End reports 2.
            ++skipped_;
            if (outOfOrder_++ == 0) {
                why = where + "frame " + std::to_string(person.frameNumber) + " after frame " +
                      std::to_string(lastFrame_) +
                      ": records out of frame order are passed over (counted at the end)";
                return Skipped;
            }
            continue;
        }
        // Set only for a record that is handed out, so a passed-over one never lowers the mark.
        haveLast_ = true;
        lastFrame_ = person.frameNumber;
        return Ok;
    }
}
