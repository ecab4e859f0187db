#pragma once
// The reports shared by the blob tracker's classes: "<Class>: ERROR:
// <fn>(): <msg>" on standard error, and stopping the program (in every
// build type) after a broken invariant.
#include <iostream>

#include "DivozAdor/qmAssert.h"

namespace blobReport {

inline std::ostream& alert(const char* cls, const char* fn, const char* msg) {
    std::cerr << cls << ": ERROR: " << fn << "(): " << msg << std::endl;
    return std::cerr;
}

// Stops the program with the caller's file and line in the report.
[[noreturn]] inline void stop(const char* fn, const char* file, int line) {
    qmAssertFail("0", file, line, fn);
}

}  // namespace blobReport
