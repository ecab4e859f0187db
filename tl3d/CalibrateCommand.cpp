// tl3d calibrate LEFT RIGHT: the camera pair from the person moving in front
// of both cameras.
#include <getopt.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qmNonlinearOptimize/noStereoCalibration.h"
#include "tl3d/Command.h"
#include "tl3d/FramePairer.h"
#include "tl3d/StereoRig.h"
#include "tl3d/StreamOptions.h"

namespace {

// The defaults quoted here are set elsewhere: baseline and accuracy in Options, the 300 live pairs
// in kLiveFrames. Change them together.
const char* const kUsage =
    "usage: tl3d calibrate LEFT RIGHT (--hfov DEG | --beta B) [options]\n"
    "The camera pair from the tracked person: every part valid in both views of a\n"
    "frame pair is a correspondence, and the rig X_right = R X_left + T (frames\n"
    "centred on the cameras, x right, y down, z forward) is estimated from them.\n"
    "Move both hands in front of both cameras for some seconds, near and far and\n"
    "out towards the corners of the views: the turn of one camera against the\n"
    "other shows only in points away from the middle.\n"
    "\n"
    "LEFT and RIGHT are each a record file written by tralvik -record, or a live\n"
    "server HOST or HOST:K.\n"
    "\n"
    "Options:\n"
    "  --hfov DEG          both cameras' horizontal field of view, degrees\n"
    "  --beta B            both cameras' inverse focal length (picture units)\n"
    "  --beta-left B, --beta-right B   each camera's own\n"
    "  --baseline M        distance between the cameras, the unit of T and so of\n"
    "                      tl3d's 3-D output (default 1)\n"
    "  --max-uncertainty DEG  the accuracy asked for: a rig that may be off by\n"
    "                      more than DEG degrees in rotation or in the direction\n"
    "                      of T is \"uncertain\" (default 0.5)\n"
    "  -n, --frames N      use N frame pairs (default: all of two record files,\n"
    "                      300 from live servers)\n"
    "  -o, --output FILE   write the rig file here, for tl3d --rig FILE\n"
    "  --pair number|time  pair by frame number or by capture time (default: by\n"
    "                      number for two record files whose frame numbers start\n"
    "                      together, by time otherwise)\n"
    "  --silence SEC       a live server silent for SEC s ends its stream (5)\n"
    "  -h, --help          this help\n"
    "\n"
    "Prints one JSON line: status (\"converged\", \"uncertain\", \"not\n"
    "converged\" or \"degenerate\"), steps, points, pairs, rms (residual in picture\n"
    "units), R (9 numbers, row-major), T (3), axisAngle (degrees between the\n"
    "optical axes), rotationUncertainty and directionUncertainty (degrees the\n"
    "rotation and the direction of T may be off, at about 99.7 % confidence: the\n"
    "larger of what the residuals say and of the spread of the rigs of eight runs\n"
    "of frames, so that errors that wander with time widen it).\n"
    "\n"
    "Exit status: 0 when the estimate converged within --max-uncertainty (and the\n"
    "rig file is written); 1 when it did not, is uncertain or the points cannot\n"
    "determine the rig (no rig file), for a bad command line or an unreadable\n"
    "input or output.\n";

// Stands in for a missing -n as soon as one of the inputs is live, because a live stream need not
// end by itself.
constexpr long kLiveFrames = 300;

// The handler only sets this flag and the loops in collect() test it, so an interrupt ends the
// gathering and the pairs so far are still calibrated.
volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

struct Options : StreamOptions {
    std::string output;
    double baseline = 1;
    double maxUncertainty = 0.5;
};

// 0 to go on, 1 for a bad command line, 2 after --help.
int parse(int argc, char** argv, Options& o, std::string& why) {
    // Numbered from StreamOptions::End so that these codes cannot collide with the shared ones
    // handled in the same switch.
    enum { kBaseline = StreamOptions::End, kMaxUncertainty };
    static const option longOptions[] = {
        {"hfov", required_argument, nullptr, StreamOptions::Hfov},
        {"beta", required_argument, nullptr, StreamOptions::Beta},
        {"beta-left", required_argument, nullptr, StreamOptions::BetaLeft},
        {"beta-right", required_argument, nullptr, StreamOptions::BetaRight},
        {"baseline", required_argument, nullptr, kBaseline},
        {"max-uncertainty", required_argument, nullptr, kMaxUncertainty},
        {"frames", required_argument, nullptr, 'n'},
        {"output", required_argument, nullptr, 'o'},
        {"pair", required_argument, nullptr, StreamOptions::Pair},
        {"silence", required_argument, nullptr, StreamOptions::Silence},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt keeps its position in globals, so the scan is restarted at argv[1]. With opterr at 0
    // it prints nothing itself, and the message comes from this command through why.
    optind = 1;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "n:o:h", longOptions, nullptr)) != -1) {
        switch (c) {
            case kBaseline:
                if (!parseNumber(optarg, 1e-9, 1e9, o.baseline)) {
                    why = std::string("--baseline must be positive, not '") + optarg + "'";
                    return 1;
                }
                break;
            case kMaxUncertainty:
                if (!parseNumber(optarg, 1e-9, 180, o.maxUncertainty)) {
                    why = std::string(
                              "--max-uncertainty must be a positive number of degrees, "
                              "not '") +
                          optarg + "'";
                    return 1;
                }
                break;
            case 'o':
                o.output = optarg;
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 2;
            default:
                // Shared options, -n and anything getopt does not know end up here; the argument
                // before optind is passed along for the error text.
                if (o.take(c, optarg, argv[optind - 1], why)) return 1;
        }
    }
    if (o.takeInputs(argc, argv, optind, why)) return 1;
    // Written as a negated test so that a NaN is turned away too, along with zero and negative
    // values. Both cameras need a beta.
    if (!(o.betaLeft > 0 && o.betaRight > 0)) {
        why =
            "give the cameras' field of view (--hfov) or beta (--beta, --beta-left and "
            "--beta-right)";
        return 1;
    }
    return 0;
}

void warn(const std::string& msg) { std::fprintf(stderr, "tl3d calibrate: %s\n", msg.c_str()); }

// The four vectors run in parallel: index k in each belongs to the same body part in the same
// frame pair.
struct Correspondences {
    std::vector<double> uL, vL, uR, vR;
    long pairs = 0;

    void add(const tlPerson& l, const tlPerson& r) {
        const tlImagePoint* left[3] = {&l.head, &l.leftHand, &l.rightHand};
        const tlImagePoint* right[3] = {&r.head, &r.leftHand, &r.rightHand};
        // Both arrays list the parts in the same order, so p pairs a part with itself. If head and
        // left hand are valid in both views but the right hand in only one, two points are added.
        for (int p = 0; p < 3; ++p)
            if (left[p]->valid && right[p]->valid) {
                uL.push_back(left[p]->u);
                vL.push_back(left[p]->v);
                uR.push_back(right[p]->u);
                vR.push_back(right[p]->v);
            }
        // Counted even when no part was valid in both views, so -n limits frame pairs rather than
        // points.
        ++pairs;
    }
};

// Reads both streams to their end, or to `frames` pairs when positive.
void collect(PersonStream* streams[2], FramePairer& pairer, long frames, Correspondences& c) {
    // Alternates between feeding each side for as long as the pairer wants records from it and
    // taking out one pair. A side that has ended is not read again, though records it already
    // delivered can still be paired.
    bool ended[2] = {false, false};
    tlPerson record, left, right;
    std::string why;
    while (!interrupted && (frames <= 0 || c.pairs < frames)) {
        for (int side = 0; side < 2; ++side)
            while (pairer.wants(side) && !ended[side] && !interrupted) {
                const PersonStream::Status s = streams[side]->next(record, why);
                if (s == PersonStream::Ok)
                    pairer.push(side, record, streams[side]->getSourceTime());
                // A message may come with a status that does not end the stream; it is printed and
                // reading goes on. Clearing why afterwards keeps it from being printed again.
                if (s != PersonStream::Ok && !why.empty()) warn(why);
                ended[side] = s == PersonStream::End || s == PersonStream::Failed;
                why.clear();
            }
        // Without a pair, the loop stops only when an ended side is the one that needs more
        // records, since no further pair can come then. Otherwise the next round reads on.
        if (pairer.pop(left, right))
            c.add(left, right);
        else if ((ended[0] && pairer.wants(0)) || (ended[1] && pairer.wants(1)))
            break;
    }
}

// A view of the numbers, which may be none (the calibration says
// "degenerate" then; a vector of no length is refused by its library).
qmVectorRef view(std::vector<double>& v) {
    // The view points into v's storage, so v must not grow while it is in use; here the gathering
    // is over before the views are made.
    return qmVectorRef(static_cast<int>(v.size()), v.data());
}

// A number, or null where JSON has none (an uncertainty that cannot be told).
void printNumber(const char* key, double x) {
    // printf would write inf or nan, which a JSON parser rejects.
    if (std::isfinite(x))
        std::printf(",\"%s\":%.9g", key, x);
    else
        std::printf(",\"%s\":null", key);
}

void printResult(const noStereoCalibration& cal, long pairs) {
    std::printf("{\"status\":\"%s\",\"steps\":%d,\"points\":%d,\"pairs\":%ld,\"rms\":%.9g",
                noStatusName(cal.status), cal.steps, cal.points, pairs, cal.rms);
    // Degenerate points give no rig, so its keys are kept with null values and readers find the
    // same keys for any status. A rig that is uncertain or did not converge is still printed with
    // its numbers.
    if (cal.status == noStatus::Degenerate) {
        std::printf(
            ",\"R\":null,\"T\":null,\"axisAngle\":null,\"rotationUncertainty\":null,"
            "\"directionUncertainty\":null}\n");
    } else {
        std::printf(",\"R\":[");
        // k / 3 is the row and k % 3 the column, so k = 5 prints R[1][2].
        for (int k = 0; k < 9; ++k) std::printf("%s%.9g", k ? "," : "", cal.R[k / 3][k % 3]);
        std::printf("],\"T\":[%.9g,%.9g,%.9g],\"axisAngle\":%.9g", cal.T[0], cal.T[1], cal.T[2],
                    cal.axisAngle);
        printNumber("rotationUncertainty", cal.rotationUncertainty);
        printNumber("directionUncertainty", cal.directionUncertainty);
        std::printf("}\n");
    }
    // Stdout is fully buffered on a pipe; flushing puts the result out before any warning that
    // follows on stderr.
    std::fflush(stdout);
}

}  // namespace

// Parses the options, opens both streams, gathers correspondences, estimates the rig and prints
// the result. The rig file comes last and only after a successful estimate, so a failed run leaves
// an existing file untouched.
int runCalibrateCommand(int argc, char** argv) {
    Options o;
    std::string why;
    const int parsed = parse(argc, argv, o, why);
    if (parsed == 2) return 0;
    if (parsed) {
        std::fprintf(stderr, "tl3d calibrate: %s\nTry 'tl3d calibrate --help'.\n", why.c_str());
        return 1;
    }
    std::unique_ptr<PersonStream> owned[2];
    if (o.open(owned, why)) {
        warn(why);
        return 1;
    }
    // Borrowed pointers for collect(); owned keeps the streams alive until the function returns.
    PersonStream* streams[2] = {owned[0].get(), owned[1].get()};
    const bool live = streams[0]->live() || streams[1]->live();
    // Set only once the streams are open, so until then the signals keep the effect they had
    // before.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The pairing mode is chosen from the open streams, so this has to follow open().
    FramePairer pairer(o.pairMode(*streams[0], *streams[1]));
    Correspondences c;
    // An explicit -n wins, then the live default; 0 reads two record files to their end.
    collect(streams, pairer, o.frames > 0 ? o.frames : (live ? kLiveFrames : 0), c);

    noStereoCalibration cal;
    cal.betaLeft = o.betaLeft;
    cal.betaRight = o.betaRight;
    cal.baseline = o.baseline;
    cal.maxUncertainty = o.maxUncertainty;
    const int failed = cal.calibrate(view(c.uL), view(c.vL), view(c.uR), view(c.vR), &why);
    // Printed before failure is looked at, so the JSON line appears for every outcome of the
    // calibration.
    printResult(cal, c.pairs);
    if (failed) {
        // An uncertain result is explained by why alone; other failures get the status name in
        // front.
        std::string text = cal.status == noStatus::Uncertain
                               ? why
                               : std::string(noStatusName(cal.status)) + ": " + why;
        text += " (" + std::to_string(c.uL.size()) + " correspondences from " +
                std::to_string(c.pairs) + " frame pairs";
        // A non-empty uL also means at least one pair was counted, so neither division below is by
        // zero.
        if (cal.pointsWanted > 0 && !c.uL.empty()) {
            // As many parts per frame pair as so far.
            const double perPair = double(c.uL.size()) / double(c.pairs);
            // With 600 points from 200 pairs there are 3 per pair; if 1000 are wanted, 333.3
            // rounds up to 334 pairs.
            const long frames = static_cast<long>(std::ceil(cal.pointsWanted / perPair));
            text += "; at this rate about " + std::to_string(frames) +
                    " would do: record longer, or --frames " + std::to_string(frames) +
                    " from live servers";
        }
        warn(text + "); no rig written");
        return 1;
    }
    // Without -o the JSON line is the only output.
    if (!o.output.empty()) {
        StereoRig rig;
        for (int k = 0; k < 9; ++k) rig.R[k] = cal.R[k / 3][k % 3];
        for (int k = 0; k < 3; ++k) rig.T[k] = cal.T[k];
        // The betas are stored with R and T because the rig was estimated under them.
        rig.betaLeft = o.betaLeft;
        rig.betaRight = o.betaRight;
        // A failed write still gives exit status 1, although the result line has already been
        // printed.
        if (rig.write(o.output, why)) {
            warn(why);
            return 1;
        }
    }
    return 0;
}
