#pragma once
// A subcommand of tl3d: `tl3d NAME ARGS...` runs `run` with argv[0] = NAME.
// main.cpp lists them; a new one adds its entry there and its source to
// CMakeLists.txt.
struct Tl3dCommand {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

// The 3-D command itself: tl3d LEFT RIGHT [options].
int runStereoCommand(int argc, char** argv);
// tl3d demo-truth: the stereo demo's rig and true 3-D positions.
int runDemoTruthCommand(int argc, char** argv);
// tl3d calibrate: the camera pair from the tracked person.
int runCalibrateCommand(int argc, char** argv);
