#include "tessrak/app/RecordWriter.h"

#include <cerrno>
#include <cstring>

#include "tessrak/service/tlPersonJson.h"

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
    return tlPersonJson::format(buf, n, person);
}

int RecordWriter::write(const tlPerson& person) {
    if (!file) return 1;
    const std::size_t len = format(line, sizeof line, person);
    if (std::fwrite(line, 1, len, file) != len || std::fflush(file) != 0) {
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
    const int bad = std::fclose(file) != 0 || failed;
    file = nullptr;
    return bad ? 1 : 0;
}
