// tl3d demo-truth: what the stereo demo really shows, for checking tl3d.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tl3d/Command.h"
#include "tl3d/Frame3d.h"
#include "tl3d/StereoRig.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

const char* const kUsage =
    "usage: tl3d demo-truth [--rig] [-n N] [--first F]\n"
    "The stereo demo (tralvik -video demo3d:left / demo3d:right): with --rig its\n"
    "camera pair as a rig file; else one JSON line per frame with the parts'\n"
    "true centres in the left camera's centred frame (metres, x right, y down,\n"
    "z forward), frames F .. F+N-1 (default 0 .. 299).\n";

// Accepts a whole decimal number of at least lo. errno is cleared first because strtol sets it on
// overflow but doesn't reset it on success. An empty text leaves end at its start and "12x" leaves
// end on the x, so both fail. On failure out keeps its old value.
bool parseLong(const char* text, long lo, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo) return false;
    out = v;
    return true;
}

}  // namespace

int runDemoTruthCommand(int argc, char** argv) {
    static const option longOptions[] = {
        {"rig", no_argument, nullptr, 'r'},
        {"first", required_argument, nullptr, 'f'},
        {"frames", required_argument, nullptr, 'n'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    bool rigOnly = false;
    // With neither option given these defaults stand, so frames 0 to 299 are printed. -n and
    // --frames both arrive as 'n' below.
    long first = 0, frames = 300;
    // getopt keeps its position in a global, so the scan is set to start just after argv[0], the
    // subcommand's name. Clearing opterr silences getopt's own messages, leaving the default case
    // to report a bad option once.
    optind = 1;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "n:h", longOptions, nullptr)) != -1) {
        switch (c) {
            case 'r':
                rigOnly = true;
                break;
            case 'f':
                if (!parseLong(optarg, 0, first)) {
                    std::fprintf(stderr, "tl3d demo-truth: --first must be >= 0, not '%s'\n",
                                 optarg);
                    return 1;
                }
                break;
            case 'n':
                if (!parseLong(optarg, 1, frames)) {
                    std::fprintf(stderr, "tl3d demo-truth: -n must be >= 1, not '%s'\n", optarg);
                    return 1;
                }
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            default:
                std::fprintf(stderr, "tl3d demo-truth: unknown option '%s'\n%s", argv[optind - 1],
                             kUsage);
                return 1;
        }
    }
    if (optind != argc) {
        std::fprintf(stderr, "tl3d demo-truth: unexpected argument '%s'\n%s", argv[optind], kUsage);
        return 1;
    }
    // With --rig the frame range is checked but otherwise unused, since the command returns before
    // the loop.
    if (rigOnly) {
        StereoRig::fromDemo(vlDemo3dScene::rig()).print(std::cout);
        return std::cout.good() ? 0 : 1;
    }
    // --first 10 -n 3 gives frames 10, 11 and 12.
    for (long n = first; n < first + frames; ++n) {
        const vlDemo3dTruth t = vlDemo3dScene::truth(n);
        // The frame number opens the object, so each part can put its comma in front and none is
        // left over at the end.
        std::printf("{\"frame\":%ld", n);
        for (int p = 0; p < Frame3d::PartCount; ++p)
            std::printf(",\"%s\":[%.9g,%.9g,%.9g]", Frame3d::partNames[p], t.left[p][0],
                        t.left[p][1], t.left[p][2]);
        std::printf("}\n");
    }
    // stdout may still hold buffered lines; flushing here lets a failure to write them reach the
    // exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
