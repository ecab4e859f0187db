/*
 * Turns an input name into an opened stream: the name alone selects the reader, and one whose open
 * fails is destroyed and null returned.
 */
#include "tl3d/StreamOpener.h"

#include <sys/stat.h>

#include "tl3d/LiveStream.h"
#include "tl3d/RecordReader.h"

namespace {

bool looksLikeFile(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) return true;
    // A missing run1.json still counts as a file, so RecordReader reports the error.
    return name.find('/') != std::string::npos || name.find(".json") != std::string::npos;
}

}  // namespace

std::unique_ptr<PersonStream> openPersonStream(const std::string& name, double silence,
                                               std::string& why) {
    if (looksLikeFile(name)) {
        auto file = std::make_unique<RecordReader>(name);
        if (file->open(why)) return nullptr;
        return file;
    }
    auto live = std::make_unique<LiveStream>(name, silence);
    if (live->open(why)) return nullptr;
    return live;
}
