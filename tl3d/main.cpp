// tl3d: head and hands in 3-D from two cameras, and its helper commands.
#include <cstdio>
#include <cstring>

#include "tl3d/Command.h"

namespace {

// The subcommands; `tl3d LEFT RIGHT ...` (no command name) is the 3-D run.
const Tl3dCommand kCommands[] = {
    {"calibrate", "the camera pair from the tracked person", runCalibrateCommand},
    {"demo-truth", "the stereo demo's rig and true 3-D positions", runDemoTruthCommand},
};

void listCommands() {
    std::printf("\nCommands:\n");
    for (const Tl3dCommand& c : kCommands) std::printf("  tl3d %-12s %s\n", c.name, c.summary);
    std::printf("  (tl3d COMMAND --help for each)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        for (const Tl3dCommand& c : kCommands)
            if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    }
    const int status = runStereoCommand(argc, argv);
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        listCommands();
    return status;
}
