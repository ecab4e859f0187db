#pragma once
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

template <class T>
class AssignDataIntT : public AssignDataT<T> {
  public:
    explicit AssignDataIntT(T* storage) : AssignDataT<T>(storage, T(), AssignData::Integer) {}
    void Execute(char* arg) override { *this->storage = std::atoi(arg); }
};

template <class T>
class AssignDataFloatT : public AssignDataT<T> {
  public:
    explicit AssignDataFloatT(T* storage) : AssignDataT<T>(storage, T(), AssignData::Float) {}
    void Execute(char* arg) override { *this->storage = static_cast<T>(std::atof(arg)); }
};
