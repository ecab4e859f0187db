#include "tessrak/app/TralvikOptions.h"

#include "Parse/Parse.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Cell.h"

char TralvikOptions::defaultLibPath[] = ".";
char TralvikOptions::defaultTlFilename[] = "pelko.both.tl";

void declareTralvikOptions(TralvikOptions& o) {
    ParseRuleFlag('v', &o.verbose, 1, "Verbose mode", '-');
    ParseRuleFlag('v', &BlobMan::verbose, 1, "Verbose mode", '-');
    ParseRuleTag("vb", &Blob::verbose, 1, "Verbose mode", '-');
    ParseRuleTag("serve", &o.serveMode, 1, "serve", '-');
    ParseRuleTag("noproc", &o.processMode, 0, "do not process", '-');
    ParseRuleTag("nodpy", &o.displayMode, 0, "do not display", '-');
    ParseRuleTag("blobs", &o.displayBlobsMode, 1, "display blobs", '-');
    ParseRuleTag("howslow", &o.howslowMode, 1, "howslow mode", '-');
    ParseRuleTag("grab", &o.grabMode, 1, "grab mode", '-');
    ParseRuleTaggedArg("color", &o.colorFile, "color stats file", "filename", '-');
    ParseRuleTag("c", &Blob::mode, 2, "cell mode, woohoo", '-');
    ParseRuleTaggedArgInt("c", &BlobMan::cellWidth, "cell width", "w", '-');
    ParseRuleTaggedArgInt("c", &BlobMan::cellHeight, "cell height", "h", '-');
    ParseRuleTaggedArgFloat("c", &Cell::classifyPercentThresh, "thresh", "percent", '-');
    ParseRuleTaggedArgInt("c", &BlobMan::cullMinBlob, "medium min blob", "N", '-');
    ParseRuleTag("init", &o.initMode, 1, "init only mode", '-');
    ParseRuleTaggedArg("config", &o.tlFilename, "filename of config data", "filename", '-');
    ParseRuleTaggedArgFloat("crash", &BlobMan::crashRatio, "minimum crash pixels for collide",
                            "ratio", '-');
    ParseRuleTaggedArg("path", &o.libPath, "library path", "path", '-');
    ParseRuleTaggedArgInt("et", &BlobMan::existenceThresh, "existence threshold", "number", '-');
    ParseRuleTaggedArg("video", &o.videoSource,
                       "frame source: demo, a camera device or a video file", "source", '-');
    ParseRuleTaggedArgInt("frames", &o.maxFrames, "stop after this many frames (0 = never)", "N",
                          '-');
    ParseRuleTaggedArg("record", &o.recordFile, "write each frame's result as a JSON line",
                       "filename", '-');
}
