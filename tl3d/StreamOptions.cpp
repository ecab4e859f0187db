/*
 * Collects the options shared by the commands, then opens the inputs they describe. take stores
 * one option per call, takeInputs stores the two names, and open and pairMode read what was
 * stored, so they come last. Values are checked before they are stored, so a refused option leaves
 * the earlier setting in place.
 */
#include "tl3d/StreamOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tl3d/StereoRig.h"
#include "tl3d/StreamOpener.h"

bool parseNumber(const char* text, double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // errno catches values out of a double's range, end == text an empty number, and *end trailing
    // text as in 12x. The negated comparison also refuses NaN.
    if (errno || end == text || *end || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

int StreamOptions::take(int c, const char* arg, const char* word, std::string& why) {
    const auto bad = [&](const char* what) {
        why = std::string(what) + ", not '" + arg + "'";
        return 1;
    };
    double x;
    switch (c) {
        case Hfov:
            if (!parseNumber(arg, 1, 179, x)) return bad("--hfov must be 1 .. 179 degrees");
            betaLeft = betaRight = StereoRig::betaFromHfov(x);
            return 0;
        case Beta:
        case BetaLeft:
        case BetaRight:
            if (!parseNumber(arg, 1e-6, 1e6, x)) return bad("a beta must be a positive number");
            // Plain --beta passes both tests and sets both sides. The last option wins: --beta 1
            // --beta-left 1.2 leaves 1.2 and 1.
            if (c != BetaRight) betaLeft = x;
            if (c != BetaLeft) betaRight = x;
            return 0;
        case Pair:
            if (std::strcmp(arg, "number") == 0)
                pair = FramePairer::ByNumber;
            else if (std::strcmp(arg, "time") == 0)
                pair = FramePairer::ByTime;
            else
                return bad("--pair must be number or time");
            return 0;
        case 'n':
            // The cast drops the fraction, so 2.5 becomes 2, differs from x and is refused.
            if (!parseNumber(arg, 1, 1e15, x) || x != static_cast<long>(x))
                return bad("--frames must be a whole number >= 1");
            frames = static_cast<long>(x);
            return 0;
        case Silence:
            if (!parseNumber(arg, 0.1, 3600, x)) return bad("--silence must be 0.1 .. 3600 s");
            silence = x;
            return 0;
        default:
            why = std::string("unknown or incomplete option '") + word + "'";
            return 1;
    }
}

int StreamOptions::takeInputs(int argc, char** argv, int first, std::string& why) {
    if (argc - first != 2) {
        why = "give two inputs, LEFT and RIGHT";
        return 1;
    }
    inputs[0] = argv[first];
    inputs[1] = argv[first + 1];
    return 0;
}

int StreamOptions::open(std::unique_ptr<PersonStream> streams[2], std::string& why) const {
    for (int side = 0; side < 2; ++side) {
        // If the right input fails, the left stream stays open in streams[0], owned by the caller.
        streams[side] = openPersonStream(inputs[side], silence, why);
        if (!streams[side]) return 1;
    }
    return 0;
}

FramePairer::Mode StreamOptions::pairMode(const PersonStream& left,
                                          const PersonStream& right) const {
    if (pair >= 0) return static_cast<FramePairer::Mode>(pair);
    return left.live() || right.live() ? FramePairer::ByTime : FramePairer::FirstRecords;
}
