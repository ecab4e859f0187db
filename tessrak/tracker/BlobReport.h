#pragma once
// The reports shared by the blob tracker's classes: "<Class>: ERROR:
// <fn>(): <msg>" on standard error, and stopping the program (in every
// build type) after a broken invariant.
//
// A running server meets some of these on every frame of real footage
// (contested pixels, a head corrected at every restart). With repeats
// limited, each report is printed at most once a second; a line that stands
// for more than one says so after the text, which stays as it is:
// "Pixel: ERROR: classify(): next neighbor overlapping??? (41 times since
// last printed)". Limiting is off unless the program turns it on, so every report is
// printed by default.
#include <iostream>

#include "DivozAdor/qmAssert.h"

namespace blobReport {

// Prints the report, or counts it while the same one was printed less than
// a second ago and repeats are limited.
std::ostream& alert(const char* cls, const char* fn, const char* msg);
// Prints the report whatever came before (a report before stopping).
std::ostream& report(const char* cls, const char* fn, const char* msg);

// Turns the once-a-second limit on or off; off prints every report.
void limitRepeats(bool on);
// The reports counted but not printed since each was last printed, one
// line each; for the end of a run.
void flushRepeats();

// Stops the program with the caller's file and line in the report.
[[noreturn]] inline void stop(const char* fn, const char* file, int line) {
    qmAssertFail("0", file, line, fn);
}

}  // namespace blobReport
