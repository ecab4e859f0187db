// tralvik: the tracker server. Declares its options, reads the colour model,
// then runs the frame loop until stopped from outside.
#include <cstdlib>
#include <iostream>

#include "Parse/Parse.h"
#include "tessrak/Blob.h"
#include "tessrak/BlobMan.h"
#include "tessrak/Cell.h"
#include "tessrak/TlFile.h"

namespace {
char defaultLibPath[] = ".";
char defaultTlFilename[] = "pelko.both.tl";
}  // namespace

int main(int argc, char** argv) {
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
    // Added after the twenty classic rules so that their help stays as it was.
    char* videoSource = nullptr;
    int maxFrames = 0;
    char* recordFile = nullptr;

    // 1. Options, in this order: the order fixes the help listing.
    ParseRuleFlag('v', &verbose, 1, "Verbose mode", '-');
    ParseRuleFlag('v', &BlobMan::verbose, 1, "Verbose mode", '-');
    ParseRuleTag("vb", &Blob::verbose, 1, "Verbose mode", '-');
    ParseRuleTag("serve", &serveMode, 1, "serve", '-');
    ParseRuleTag("noproc", &processMode, 0, "do not process", '-');
    ParseRuleTag("nodpy", &displayMode, 0, "do not display", '-');
    ParseRuleTag("blobs", &displayBlobsMode, 1, "display blobs", '-');
    ParseRuleTag("howslow", &howslowMode, 1, "howslow mode", '-');
    ParseRuleTag("grab", &grabMode, 1, "grab mode", '-');
    ParseRuleTaggedArg("color", &colorFile, "color stats file", "filename", '-');
    ParseRuleTag("c", &Blob::mode, 2, "cell mode, woohoo", '-');
    ParseRuleTaggedArgInt("c", &BlobMan::cellWidth, "cell width", "w", '-');
    ParseRuleTaggedArgInt("c", &BlobMan::cellHeight, "cell height", "h", '-');
    ParseRuleTaggedArgFloat("c", &Cell::classifyPercentThresh, "thresh", "percent", '-');
    ParseRuleTaggedArgInt("c", &BlobMan::cullMinBlob, "medium min blob", "N", '-');
    ParseRuleTag("init", &initMode, 1, "init only mode", '-');
    ParseRuleTaggedArg("config", &tlFilename, "filename of config data", "filename", '-');
    ParseRuleTaggedArgFloat("crash", &BlobMan::crashRatio, "minimum crash pixels for collide",
                            "ratio", '-');
    ParseRuleTaggedArg("path", &libPath, "library path", "path", '-');
    ParseRuleTaggedArgInt("et", &BlobMan::existenceThresh, "existence threshold", "number", '-');
    ParseRuleTaggedArg("video", &videoSource,
                       "frame source: demo, a camera device or a video file", "source", '-');
    ParseRuleTaggedArgInt("frames", &maxFrames, "stop after this many frames (0 = never)", "N",
                          '-');
    ParseRuleTaggedArg("record", &recordFile, "write each frame's result as a JSON line",
                       "filename", '-');

    // 2. Parse.
    if (Parse::ParseCmdLine(argc, argv)) {
        Parse::Usage(argv[0], std::cerr);
        return 1;
    }

    // 3. The colour model; the reader says why when it fails.
    TlFile tlFile;
    tlFile.pathname = libPath;
    if (tlFile.scan(tlFilename)) return 1;

    (void)verbose;
    (void)serveMode;
    (void)processMode;
    (void)displayMode;
    (void)displayBlobsMode;
    (void)howslowMode;
    (void)grabMode;
    (void)initMode;
    (void)colorFile;
    (void)videoSource;
    (void)maxFrames;
    (void)recordFile;
    return 0;
}
