// tl3d LEFT RIGHT: head and hands in 3-D from two trackers' streams.
#include <getopt.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "tl3d/Command.h"
#include "tl3d/FrameClock.h"
#include "tl3d/FramePairer.h"
#include "tl3d/ResultWriter.h"
#include "tl3d/StereoRig.h"
#include "tl3d/StereoTracker.h"
#include "tl3d/StreamOptions.h"
#include "tl3d/Viewer.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

// Printed to standard output by --help only; a bad command line gets a one-line message that
// points to it. The ranges and defaults quoted here are plain text, so a change in the option code
// has to be repeated by hand.
const char* const kUsage =
    "usage: tl3d LEFT RIGHT (--hfov DEG | --beta B) --rig FILE [options]\n"
    "       tl3d COMMAND ARGS...   (tl3d --help lists the commands)\n"
    "Head and hands in 3-D from two cameras' trackers.\n"
    "\n"
    "LEFT and RIGHT are each a record file written by tralvik -record, or a live\n"
    "server HOST or HOST:K (instance K of the tracking service on HOST).\n"
    "\n"
    "Options:\n"
    "  --rig FILE          the camera pair (rig file, see below), or \"demo3d\"\n"
    "                      for the stereo demo's rig\n"
    "  --hfov DEG          both cameras' horizontal field of view, degrees\n"
    "  --beta B            both cameras' inverse focal length (picture units)\n"
    "  --beta-left B, --beta-right B   each camera's own\n"
    "  -o, --output FILE   write the JSON lines here (default: standard output)\n"
    "  --pair number|time  pair by frame number or by capture time (default: by\n"
    "                      number for two record files whose frame numbers start\n"
    "                      together, by time otherwise)\n"
    "  --rate FPS          the cameras' frame rate (default 30): records without\n"
    "                      their source's time whose capture times are closer\n"
    "                      than a tenth of a frame (not paced) are smoothed on\n"
    "                      frame number / FPS\n"
    "  -n, --frames N      stop after N frame pairs\n"
    "  --silence SEC       a live server whose frames stop for SEC s ends its\n"
    "                      stream (default 5)\n"
    "  --view              show the cameras and the parts in a 3-D window: drag\n"
    "                      or arrow keys turn it, wheel or + - zoom, r resets,\n"
    "                      q or Esc ends the run\n"
    "  -h, --help          this help\n"
    "\n"
    "Rig file: lines of a keyword and numbers; # starts a comment.\n"
    "  beta-left B        beta-right B        (or: beta B, for both)\n"
    "  R r00 r01 r02 r10 r11 r12 r20 r21 r22  rotation, row-major\n"
    "  T tx ty tz                             translation\n"
    "with X_right = R X_left + T in camera-centred frames (x right, y down, z\n"
    "forward). Betas given on the command line take precedence.\n"
    "\n"
    "Output: one JSON object per frame pair, with frameNumber, timestampSec,\n"
    "timestampUsec (the left record's) and for head, leftHand and rightHand:\n"
    "valid, x, y, z (smoothed; left camera centred, z forward, y down; metres\n"
    "when T is in metres), cov (xx yy zz xy xz yz: the covariance of the\n"
    "measured point, both views' Gaussians propagated, square metres), velocity,\n"
    "measured.\n"
    "\n"
    "The smoothing runs on each left record's sourceTime when it has one (files\n"
    "and unpaced sources), else on its capture time.\n"
    "\n"
    "Exit status: 0 when the streams were read to their end (whatever they\n"
    "held), 1 for a bad command line, a missing or malformed rig file, an\n"
    "unreadable input or output.\n";

// A signal handler may portably do little more than set a flag of this type. The main loop looks
// at it, so an interrupted run still closes the output and prints its summary.
volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

// Adds this command's own settings to StreamOptions, whose take() and takeInputs() deal with the
// other options and the two inputs.
struct Options : StreamOptions {
    std::string rigPath;
    std::string output = "-";
    bool view = false;
    double rate = FrameClock::defaultRate;
};

// Returns the exit status 1, so that callers can report and leave in one statement.
int usageError(const std::string& msg) {
    std::fprintf(stderr, "tl3d: %s\nTry 'tl3d --help'.\n", msg.c_str());
    return 1;
}

// 0 to go on, 1 for a bad command line, 2 after --help.
int parseOptions(int argc, char** argv, Options& o, std::string& why) {
    // Counting on from StreamOptions::End keeps these codes apart from Hfov, Beta and the others
    // that share the table below.
    enum { kRig = StreamOptions::End, kView, kRate };
    static const option longOptions[] = {
        {"rig", required_argument, nullptr, kRig},
        {"hfov", required_argument, nullptr, StreamOptions::Hfov},
        {"beta", required_argument, nullptr, StreamOptions::Beta},
        {"beta-left", required_argument, nullptr, StreamOptions::BetaLeft},
        {"beta-right", required_argument, nullptr, StreamOptions::BetaRight},
        {"output", required_argument, nullptr, 'o'},
        {"pair", required_argument, nullptr, StreamOptions::Pair},
        {"frames", required_argument, nullptr, 'n'},
        {"silence", required_argument, nullptr, StreamOptions::Silence},
        {"view", no_argument, nullptr, kView},
        {"rate", required_argument, nullptr, kRate},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt keeps its position in a global, so the scan is set to begin right after argv[0]
    // whatever ran before. With opterr at 0 getopt prints nothing itself, and errors are reported
    // through why.
    optind = 1;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "o:n:h", longOptions, nullptr)) != -1) {
        switch (c) {
            case kRig:
                o.rigPath = optarg;
                break;
            case 'o':
                o.output = optarg;
                break;
            case kView:
                o.view = true;
                break;
            case kRate:
                if (!parseNumber(optarg, 0.01, 10000, o.rate)) {
                    why =
                        std::string("--rate must be 0.01 .. 10000 frames/s, not '") + optarg + "'";
                    return 1;
                }
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 2;
            default:
                // Takes every option without a case above, such as -n, and also the '?' that
                // getopt_long returns for an unknown option or a missing argument.
                if (o.take(c, optarg, argv[optind - 1], why)) return 1;
        }
    }
    // GNU getopt_long moves the words that are no options to the end of argv, so from optind on
    // stand the inputs, even if they were typed before the options.
    return o.takeInputs(argc, argv, optind, why);
}

double wallSeconds() {
    // The steady clock does not jump when the system time is set. Its zero point is arbitrary, so
    // only differences between two calls mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Everything meant for the user goes to standard error, because standard output may be carrying
// the JSON lines.
void warn(const std::string& msg) { std::fprintf(stderr, "tl3d: %s\n", msg.c_str()); }

}  // namespace

// Sets up the rig, streams, writer and viewer, then repeats three steps: fill the pairer from both
// streams, take out a pair, and smooth and write it. Returns the exit status; a failure in the
// setup leaves at once with 1.
int runStereoCommand(int argc, char** argv) {
    Options o;
    std::string why;
    const int parsed = parseOptions(argc, argv, o, why);
    if (parsed == 2) return 0;
    if (parsed) return usageError(why);

    // The rig, then the betas: the command line wins over the file.
    StereoRig rig;
    if (o.rigPath.empty()) return usageError("give the camera pair with --rig FILE");
    // The name is tested before any file is looked for, so a rig file called demo3d has to be
    // given as ./demo3d.
    if (o.rigPath == "demo3d") {
        rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    } else if (rig.read(o.rigPath, why)) {
        warn(why);
        return 1;
    }
    // Only a positive value replaces the rig's own, and each side is replaced separately, so one
    // beta can come from the file and the other from the command line.
    if (o.betaLeft > 0) rig.betaLeft = o.betaLeft;
    if (o.betaRight > 0) rig.betaRight = o.betaRight;
    // Has to follow the two overrides, since a rig file may leave the betas out. The triangulation
    // needs both.
    if (!rig.complete())
        return usageError(
            "give the cameras' field of view (--hfov) or beta (--beta), or put "
            "beta-left and beta-right in the rig file");

    std::unique_ptr<PersonStream> streams[2];
    // The inputs are opened before the output, so a mistyped record name does not truncate an
    // existing result file.
    if (o.open(streams, why)) {
        warn(why);
        return 1;
    }
    ResultWriter writer;
    if (writer.open(o.output, why)) {
        warn(why);
        return 1;
    }
    std::unique_ptr<Viewer> viewer;
    if (o.view) {
        viewer = Viewer::create(rig, true, why);
        if (!viewer) {
            warn(why);
            return 1;
        }
    }
    // One live side is enough to treat the whole run as live, which turns off the notice about
    // record files further down.
    const bool live = streams[0]->live() || streams[1]->live();
    // Installed only now, so during the setup Ctrl-C still ends the program at once.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    FramePairer pairer(o.pairMode(*streams[0], *streams[1]));
    FrameClock clock(o.rate, !live);
    StereoTracker tracker(rig);
    Frame3d frame;
    tlPerson record, left, right;
    double leftTime = NAN, rightTime = NAN;
    bool ended[2] = {false, false};
    bool warnedApart = false, toldMode = false;
    int status = 0;
    // Each round reads as much as the pairer asks for and takes out at most one pair. The flag is
    // also tested in the inner loop, since a quiet live stream can keep that one turning on
    // Pending.
    while (!interrupted) {
        for (int side = 0; side < 2; ++side) {
            while (pairer.wants(side) && !ended[side] && !interrupted) {
                switch (streams[side]->next(record, why)) {
                    case PersonStream::Ok:
                        // The source time belongs to the record just read and is replaced by the
                        // next one, so it is fetched right here.
                        pairer.push(side, record, streams[side]->getSourceTime());
                        break;
                    case PersonStream::Pending:
                        break;
                    case PersonStream::Skipped:
                        warn(why);
                        break;
                    case PersonStream::End:
                        // A plain end leaves why empty. A record file that had records out of
                        // order puts their count here.
                        if (!why.empty()) warn(why);
                        ended[side] = true;
                        break;
                    case PersonStream::Failed:
                        warn(why);
                        // A broken stream is treated as ended rather than stopping the run, so
                        // pairs that can still be formed are written; the exit status records the
                        // failure.
                        ended[side] = true;
                        status = 1;
                        break;
                }
                // next() may leave why untouched, as a record file does at a plain end. Without
                // this, the message of an earlier skipped line would be printed again there.
                why.clear();
            }
        }
        const int paired = pairer.pop(left, right, leftTime, rightTime);
        // Asked in each round and not once before the loop, because the default choice for two
        // record files depends on the frame numbers they start with.
        const FramePairer::Mode mode = pairer.getMode();
        // Told once, and only when the user gave no --pair and both inputs are record files, since
        // that is when pairing by time may come as a surprise.
        if (!toldMode && !live && o.pair < 0 && mode == FramePairer::ByTime) {
            toldMode = true;
            warn(
                "the two record files' frame numbers do not start together (their first "
                "frames were not captured at one moment): pairing by capture time");
        }
        if (!paired) {
            // No further pair can come once the pairer wants a record from a side that has ended.
            // An ended side that is not wanted is no reason to stop, as the other may still bring
            // a partner for what is waiting.
            if ((ended[0] && pairer.wants(0)) || (ended[1] && pairer.wants(1))) break;
            const long dropped = pairer.getDropped(0) + pairer.getDropped(1);
            // The count covers both sides: at 30 frames/s each, 300 dropped records are 150 per
            // side, or five seconds without a match. It is a hint only, and the run goes on.
            if (!warnedApart && pairer.getPairs() == 0 && dropped >= 300) {
                warnedApart = true;
                warn(mode == FramePairer::ByNumber
                         ? "no frame numbers in common yet; are the two inputs of one run?"
                         : "no two records within half a frame of each other yet; are the two "
                           "machines' clocks in step?");
            }
            continue;
        }
        std::string note;
        // The left record sets the time the smoothing runs on, by its source time or its capture
        // time. The clock leaves a remark in note when it has one.
        tracker.process(left, right, clock.seconds(left, leftTime, note), frame);
        if (!note.empty()) warn(note);
        // Without its output the run has no purpose, so a failed write ends it with status 1.
        if (writer.write(frame, why)) {
            warn(why);
            status = 1;
            break;
        }
        // Comes after the write, so the pair on screen when the user quits is already in the
        // output. Quitting this way leaves the status as it is.
        if (viewer && !viewer->show(frame, pairer.getPairs(), wallSeconds())) break;
        // Tested after the write, so -n 10 gives ten lines. A count of 0 or less sets no limit.
        if (o.frames > 0 && pairer.getPairs() >= o.frames) break;
    }
    // Called here and not left to the destructor, so that a failure at the last flush or close
    // still reaches the exit status.
    if (writer.close(why)) {
        warn(why);
        status = 1;
    }
    // Only when both sides delivered records; an empty stream is no sign of a mismatch. The frame
    // ranges let the user see whether the inputs overlap at all, and the status stays unchanged.
    if (pairer.getPairs() == 0 && pairer.getPushed(0) > 0 && pairer.getPushed(1) > 0) {
        char msg[256];
        std::snprintf(msg, sizeof msg,
                      "the two streams never met: %s (frames read: left %ld .. %ld, right "
                      "%ld .. %ld)",
                      pairer.getMode() == FramePairer::ByNumber
                          ? "no frame number in common"
                          : "no capture times within half a frame",
                      pairer.getFirstFrame(0), pairer.getLastFrame(0), pairer.getFirstFrame(1),
                      pairer.getLastFrame(1));
        warn(msg);
    }
    char summary[320];
    // len is where the next piece goes. The longest texts and numbers together stay well under 320
    // characters, so sizeof summary - len cannot wrap below zero; a longer text here must keep
    // that true.
    int len = std::snprintf(summary, sizeof summary, "%ld frame pairs", pairer.getPairs());
    // The average needs at least one pair, so a run by time without pairs names no method. Offsets
    // are in seconds: 0.0042 prints as 4.2 ms.
    if (pairer.getMode() == FramePairer::ByTime && pairer.getPairs() > 0)
        len += std::snprintf(summary + len, sizeof summary - len,
                             " paired by capture time, %.3g ms apart on average, %.3g ms at most",
                             1e3 * pairer.getMeanOffset(), 1e3 * pairer.getMaxOffset());
    else if (pairer.getMode() == FramePairer::ByNumber)
        len += std::snprintf(summary + len, sizeof summary - len, " paired by frame number");
    std::snprintf(summary + len, sizeof summary - len, "; unpaired records: left %ld, right %ld",
                  pairer.getDropped(0), pairer.getDropped(1));
    // Printed however the loop ended, after an interrupt or a failed write too.
    warn(summary);
    return status;
}
