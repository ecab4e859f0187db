/*
 * Breaks a series of items into lines without splitting an item. Text written to this stream
 * gathers in the item buffer, Enter moves it to the line buffer, and Flush writes the line out.
 * mark is the end of the last complete item. The destructor does not flush, so a final Flush is
 * needed to get the last line.
 */
#include "Parse/ParseLineStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ParseLineStream::ParseLineStream(std::ostream& dest, int lineWidth, const char* prefix,
                                 int itemSize)
    : std::ostream(nullptr),
      itemBuffer(new char[itemSize]),
      lineBuffer(new char[lineWidth]),
      allocCount(2),
      lineStream(nullptr),
      streamP(&dest),
      mark(0),
      prefix(prefix ? prefix : ""),
      itemBuf_(itemBuffer, itemSize),
      lineBuf_(lineBuffer, lineWidth) {
    // The base starts with no buffer because itemBuf_ is not yet constructed then; attaching it
    // here also clears the error state.
    rdbuf(&itemBuf_);
    lineStream.rdbuf(&lineBuf_);
}

ParseLineStream::~ParseLineStream() {
    delete[] itemBuffer;
    delete[] lineBuffer;
}

bool ParseLineStream::put(const char* item, int n) {
    lineStream.write(item, n);
    lineStream << " ";
    return !lineStream.fail();
}

void ParseLineStream::Enter() {
    lineStream.clear();
    int n = itemBuf_.used();
    if (!put(itemBuffer, n)) {
        // Flush writes only up to mark, which drops the part of the item that did fit before the
        // overflow; the item is then put whole on a new line.
        Flush();
        if (!put(itemBuffer, n)) {
            std::fprintf(stderr,
                         "ParseLineStream::Enter: item of %d characters does not fit a line\n", n);
            std::abort();
        }
    }
    mark = lineBuf_.used();
    itemBuf_.rewind();
    clear();
}

void ParseLineStream::Flush() {
    lineStream.clear();
    if (mark != std::streampos(0)) {
        // Drop the blank after the last item.
        int len = static_cast<int>(mark) - 1;
        streamP->write(lineBuffer, len);
        *streamP << std::endl;
        lineBuf_.rewind();
        lineStream << prefix;
        // The prefix alone does not count as content, so a second Flush writes nothing.
        mark = 0;
    }
}
