#include "DivozAdor/qmAssert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void qmAssertFail(const char* expression, const char* file, int line, const char* function) {
    // The build passes full paths; the file name alone is what a reader needs.
    const char* slash = std::strrchr(file, '/');
    const char* name = slash ? slash + 1 : file;
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", name, line, function, expression);
    std::fflush(stderr);
    std::abort();
}
