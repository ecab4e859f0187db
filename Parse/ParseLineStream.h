#pragma once
#include <ostream>
#include <streambuf>

// A fixed array as a stream buffer: writing past its end fails the stream.
class ParseArrayBuf : public std::streambuf {
  public:
    ParseArrayBuf(char* buf, int size) { setp(buf, buf + size); }
    void rewind() { setp(pbase(), epptr()); }
    void cut(int n) {
        setp(pbase(), epptr());
        pbump(n);
    }
    int used() const { return static_cast<int>(pptr() - pbase()); }
    const char* data() const { return pbase(); }
};

// Collects items (written into this stream one at a time, each ended by
// Enter()) and writes them to a destination stream in lines of at most
// lineWidth characters; every line after the first starts with prefix.
class ParseLineStream : public std::ostream {
  public:
    ParseLineStream(std::ostream& dest, int lineWidth = 79, const char* prefix = "\t",
                    int itemSize = 256);
    ~ParseLineStream() override;
    ParseLineStream(const ParseLineStream&) = delete;
    ParseLineStream& operator=(const ParseLineStream&) = delete;

    void Enter();
    void Flush();

    char* itemBuffer;
    char* lineBuffer;
    int allocCount;
    std::ostream lineStream;
    std::ostream* streamP;
    std::streampos mark;
    const char* prefix;

  private:
    bool put(const char* item, int n);

    ParseArrayBuf itemBuf_;
    ParseArrayBuf lineBuf_;
};
