#pragma once
#include <vector>

// The server's command line: its settings with their compiled-in defaults,
// and the option table that writes them. The tracker's tunable values are
// class-wide members of its classes; the table writes those directly.

struct TralvikOptions {
    int verbose = 0;
    int serveMode = 0;
    int processMode = 1;
    int displayMode = 1;
    int displayBlobsMode = 0;
    int howslowMode = 0;
    int grabMode = 0;
    int initMode = 0;
    char* colorFile = nullptr;
    char* libPath = defaultLibPath;
    char* tlFilename = defaultTlFilename;
    // Options after the twenty classic rules, so that their help stays as it was.
    char* videoSource = nullptr;
    int maxFrames = 0;
    char* recordFile = nullptr;
    int adaptMode = 0;
    // -room: the rules of -adapt's first room, kept apart from the model's
    // following of the light since they fit that room and lose in others.
    int roomMode = 0;
    char* allowList = nullptr;
    char* allowControlList = nullptr;
    int maxConnections = 1000;
    float idleSeconds = 5;
    // -osc, once per receiver.
    std::vector<const char*> oscTargets;
    char* oscPrefix = nullptr;
    // -1: no live page.
    int httpPort = -1;
    // -auto: the person found by a face detector (FaceStart).
    int autoMode = 0;
    // -still: the camera stands still, so what never moves is the room
    // (StillBackground); always so with -auto.
    int stillMode = 0;

    static char defaultLibPath[];
    static char defaultTlFilename[];
};

// Declares the option rules, in the order that fixes the usage and help
// listing. Call once, before parsing the command line.
void declareTralvikOptions(TralvikOptions& options);

// Checks the parse cannot make: an empty -video, the address lists of -allow
// and -allow-control (which it hands to the service), the form of each -osc
// receiver and of -osc-prefix. 0 when the options
// hold; 1 after Parse::Reject, so that the usage names the option.
int checkTralvikOptions(const TralvikOptions& options);
// Cell sizes must fit the frame (width x height, known from its first
// frame). 0 when they do; 1 after Parse::Reject.
int checkCellSize(int width, int height);
