#pragma once
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

// The storage part of an assignment rule: where a parsed value goes.
class AssignData {
  public:
    enum { Constant = 0, Integer = 1, Float = 2, Text = 3 };

    explicit AssignData(int convertType) : convertType(convertType) {}
    virtual ~AssignData() = default;

    virtual void Execute() = 0;           // store the rule's constant
    virtual void Execute(char* arg) = 0;  // store from an argument word
    virtual void PrintStorage(std::ostream& os) = 0;
    virtual void PrintValue(std::ostream& os) = 0;
    // What an argument word must be, when this word is not it; null when the
    // word can be stored.
    virtual const char* Refuse(const char*) const { return nullptr; }

    const char* Type() const {
        return convertType == Integer ? "integer" : convertType == Float ? "float" : "string";
    }
    void PrintType(std::ostream& os) const { os << Type(); }

    int convertType;
};

namespace parse_detail {
template <class T>
inline void print(std::ostream& os, const T& v) {
    os << v;
}
// A text variable that holds no text prints nothing.
inline void print(std::ostream& os, char* v) {
    if (v) os << v;
}
}  // namespace parse_detail

template <class T>
class AssignDataT : public AssignData {
  public:
    AssignDataT(T* storage, T value, int convertType = Constant)
        : AssignData(convertType), storage(storage), value(value) {}

    void Execute() override { *storage = value; }
    void Execute(char*) override { *storage = value; }
    void PrintStorage(std::ostream& os) override { parse_detail::print(os, *storage); }
    void PrintValue(std::ostream& os) override { parse_detail::print(os, value); }

    T* storage;
    T value;
};

// Text rules keep the argument word itself, not a copy.
template <>
inline void AssignDataT<char*>::Execute(char* arg) {
    *storage = arg;
}

namespace parse_detail {
// A whole number in [lo, hi], the whole word and nothing else.
inline bool wholeNumber(const char* arg, long lo, long hi, long* out) {
    if (!arg || !(*arg == '-' || *arg == '+' || (*arg >= '0' && *arg <= '9'))) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(arg, &end, 10);
    if (errno != 0 || end == arg || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}
// A finite decimal number in [lo, hi]: digits, sign, point and exponent only
// (no "inf", "nan" or hexadecimal), the whole word.
inline bool finiteDecimal(const char* arg, double lo, double hi, double* out) {
    if (!arg || !*arg) return false;
    for (const char* c = arg; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || *c == '.' || *c == '-' || *c == '+' || *c == 'e' ||
              *c == 'E'))
            return false;
    char* end = nullptr;
    double v = std::strtod(arg, &end);
    if (end == arg || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}
}  // namespace parse_detail

// Integer rules take a whole number within their range (Parse refuses any
// other word before a rule runs).
template <class T>
class AssignDataIntT : public AssignDataT<T> {
  public:
    explicit AssignDataIntT(T* storage, long lo = INT_MIN, long hi = INT_MAX)
        : AssignDataT<T>(storage, T(), AssignData::Integer), lo(lo), hi(hi) {
        std::snprintf(expected, sizeof expected, "a whole number from %ld to %ld", lo, hi);
    }
    void Execute(char* arg) override { *this->storage = static_cast<T>(std::atoi(arg)); }
    const char* Refuse(const char* arg) const override {
        long v;
        return parse_detail::wholeNumber(arg, lo, hi, &v) ? nullptr : expected;
    }

    long lo, hi;
    char expected[64];
};

// Float rules take a finite decimal number within their range.
template <class T>
class AssignDataFloatT : public AssignDataT<T> {
  public:
    explicit AssignDataFloatT(T* storage, double lo = -3.4e38, double hi = 3.4e38)
        : AssignDataT<T>(storage, T(), AssignData::Float), lo(lo), hi(hi) {
        std::snprintf(expected, sizeof expected, "a finite decimal number from %g to %g", lo, hi);
    }
    void Execute(char* arg) override { *this->storage = static_cast<T>(std::atof(arg)); }
    const char* Refuse(const char* arg) const override {
        double v;
        return parse_detail::finiteDecimal(arg, lo, hi, &v) ? nullptr : expected;
    }

    double lo, hi;
    char expected[64];
};
