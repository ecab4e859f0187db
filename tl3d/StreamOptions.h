#pragma once
// What every tl3d command takes on its command line about its two inputs and
// their cameras, parsed in one place: the inputs, --hfov / --beta /
// --beta-left / --beta-right, --pair, --frames (-n) and --silence.
#include <memory>
#include <string>

#include "tl3d/FramePairer.h"
#include "tl3d/PersonStream.h"

// A number of the whole text in [lo, hi]; false leaves out alone.
bool parseNumber(const char* text, double lo, double hi, double& out);

struct StreamOptions {
    // getopt_long codes of the shared long options; a command numbers its
    // own from End.
    enum Code { Hfov = 256, Beta, BetaLeft, BetaRight, Pair, Silence, End };

    std::string inputs[2];
    double betaLeft = 0, betaRight = 0;
    // FramePairer::Mode, or -1: by capture time when an input is live, else
    // as the first records say.
    int pair = -1;
    long frames = 0;
    double silence = 5.0;

    // Option c with its argument, when it is one of the shared ones ('n' is
    // --frames): 0 taken, 1 for a bad value or an option that is not one of
    // them (why says which, naming the command line's `word`).
    int take(int c, const char* arg, const char* word, std::string& why);
    // The two inputs left after the options: 0, or 1 with why.
    int takeInputs(int argc, char** argv, int first, std::string& why);
    // Opens both inputs: 0, or 1 with why.
    int open(std::unique_ptr<PersonStream> streams[2], std::string& why) const;
    // As asked with --pair, else by capture time when either input is live,
    // else as the two record files' first frame numbers say.
    FramePairer::Mode pairMode(const PersonStream& left, const PersonStream& right) const;
};
