/*
 * Registers the command line's rules with the parser, which then writes the values straight into
 * the options object or into static members of the tracker and service classes. The rules hold
 * pointers into that object, so it must outlive the parse and the usage listing, which prints
 * present values. checkTralvikOptions runs after the parse for what a range cannot express, and
 * checkCellSize waits until the frame's size is known. Both report through Parse::Reject and
 * return nonzero, leaving it to the caller to print the usage and stop.
 */
#include "tessrak/app/TralvikOptions.h"

#include <climits>
#include <cstdio>
#include <string>

#include "Parse/Parse.h"
#include "tessrak/output/OscSender.h"
#include "tessrak/output/OscTarget.h"
#include "tessrak/service/ServiceAccess.h"
#include "tessrak/service/TralvikServer.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Cell.h"

// These are arrays because libPath and tlFilename are plain char*, to which a string literal does
// not convert.
char TralvikOptions::defaultLibPath[] = ".";
char TralvikOptions::defaultTlFilename[] = "pelko.both.tl";

namespace {

// Cell sizes within any frame a source delivers; whether they fit the frame
// at hand is known only once its first frame is in (checkCellSize).
const long kMaxCellSide = 65535;

// Receives the argument and the pointer registered with the rule, here the TralvikOptions.
// Appending keeps each receiver when -osc is repeated. Only the pointer is stored, so the
// argument's text must stay alive, as argv does.
void addOscTarget(char* arg, void* options) {
    static_cast<TralvikOptions*>(options)->oscTargets.push_back(arg);
}

}  // namespace

void declareTralvikOptions(TralvikOptions& o) {
    // Two rules share the letter v, so a single -v sets both o.verbose and BlobMan::verbose.
    ParseRuleFlag('v', &o.verbose, 1, "Verbose mode", '-');
    ParseRuleFlag('v', &BlobMan::verbose, 1, "Verbose mode", '-');
    ParseRuleTag("vb", &Blob::verbose, 1, "Verbose mode", '-');
    ParseRuleTag("serve", &o.serveMode, 1, "serve", '-');
    // The third argument is the value stored, so -noproc and -nodpy clear settings that start at
    // 1.
    ParseRuleTag("noproc", &o.processMode, 0, "do not process", '-');
    ParseRuleTag("nodpy", &o.displayMode, 0, "do not display", '-');
    ParseRuleTag("blobs", &o.displayBlobsMode, 1, "display blobs", '-');
    ParseRuleTag("howslow", &o.howslowMode, 1, "howslow mode", '-');
    ParseRuleTag("grab", &o.grabMode, 1, "grab mode", '-');
    ParseRuleTaggedArg("color", &o.colorFile, "color stats file", "filename", '-');
    // This tag and the four argument rules named c form one option whose values are read in
    // declaration order: -c 8 8 0.2 20 sets width 8, height 8, threshold 0.2, minimum blob 20 and
    // Blob::mode 2.
    ParseRuleTag("c", &Blob::mode, 2, "cell mode, woohoo", '-');
    ParseRuleTaggedArgInt("c", &BlobMan::cellWidth, "cell width", "w", '-', 1, kMaxCellSide);
    ParseRuleTaggedArgInt("c", &BlobMan::cellHeight, "cell height", "h", '-', 1, kMaxCellSide);
    ParseRuleTaggedArgFloat("c", &Cell::classifyPercentThresh, "thresh", "percent", '-', 0, 1);
    ParseRuleTaggedArgInt("c", &BlobMan::cullMinBlob, "medium min blob", "N", '-', 0, INT_MAX);
    ParseRuleTag("init", &o.initMode, 1, "init only mode", '-');
    ParseRuleTaggedArg("config", &o.tlFilename, "filename of config data", "filename", '-');
    ParseRuleTaggedArgFloat("crash", &BlobMan::crashRatio, "minimum crash pixels for collide",
                            "ratio", '-', 0, 1);
    ParseRuleTaggedArg("path", &o.libPath, "library path", "path", '-');
    // Without bounds any int is accepted, negative ones included, such as -et -5.
    ParseRuleTaggedArgInt("et", &BlobMan::existenceThresh, "existence threshold", "number", '-');
    ParseRuleTaggedArg("video", &o.videoSource,
                       "frame source: demo, demo:room or demo3d:left|right (:WxH another size, "
                       "@FPS paced), a camera device or a video file",
                       "source", '-');
    ParseRuleTaggedArgInt("frames", &o.maxFrames, "stop after this many frames (0 = never)", "N",
                          '-', 0, INT_MAX);
    ParseRuleTaggedArg("record", &o.recordFile, "write each frame's result as a JSON line",
                       "filename", '-');
    ParseRuleTaggedArgInt("instance", &TralvikServer::instance,
                          "serve as instance K (program 0x20000095 + K, 0 .. 255)", "K", '-', 0,
                          TRALVIK_MAX_INSTANCE);
    ParseRuleTag("adapt", &o.adaptMode, 1, "the flesh model follows the light and its colour", '-');
    ParseRuleTaggedArg("allow", &o.allowList,
                       "who may call the service: addresses, prefixes, local (default), loopback",
                       "list", '-');
    ParseRuleTaggedArg("allow-control", &o.allowControlList,
                       "who may configure or re-initialise (default loopback)", "list", '-');
    ParseRuleTaggedArgInt("connections", &o.maxConnections,
                          "most service connections open at a time", "N", '-', 1, 1000000);
    ParseRuleTaggedArgFloat("idle", &o.idleSeconds, "close service connections idle this long",
                            "seconds", '-', 0.1, 86400);
    ParseRuleTag("partial", &BlobMan::partialMode, 1,
                 "each part on its own: valid by confidence, lost parts searched for", '-');
    ParseRuleTag("subpixel", &BlobMan::subpixel, 1,
                 "parts measured on every pixel: sub-pixel centres for 3-D, at twice the cost",
                 '-');
    ParseRuleTaggedArg("osc", addOscTarget, &o,
                       "send each frame's result as OSC messages to host:port (UDP, repeatable)",
                       "host:port", '-');
    ParseRuleTaggedArg("osc-prefix", &o.oscPrefix,
                       "address prefix of the OSC messages (default /tralvik)", "prefix", '-');
    // 0 is a valid request, so "not given" is the default -1, which lies outside the accepted
    // range.
    ParseRuleTaggedArgInt("http", &o.httpPort,
                          "live page of the results on this port (0 = any free port), on loopback "
                          "unless -allow",
                          "port", '-', 0, 65535);
    ParseRuleTag("auto", &o.autoMode, 1,
                 "for any room, no model file: a face detector finds the person and the flesh "
                 "model is fitted to the face",
                 '-');
    ParseRuleTag("room", &o.roomMode, 1,
                 "-adapt and the demo room's rules: head the largest region, hands the nearest, "
                 "the room's clutter kept off the parts",
                 '-');
    ParseRuleTag("still", &o.stillMode, 1,
                 "the camera stands still: what of the skin's colour never moves is the room, "
                 "not the person (always so with -auto)",
                 '-');
}

namespace {

// Hands an address list to the service; a list it cannot read is refused.
int rejectedList(const char* option, const char* allow, const char* control) {
    std::string why;
    if (!ServiceAccess::set(allow, control, &why)) return 0;
    // Worded to read on after the "is not" that Parse::Reject prints, with the service's own
    // reason in brackets.
    why = "a list of addresses and prefixes (" + why + ")";
    // Each caller passes one list and null for the other, so the list to name is the one that is
    // not null.
    Parse::Reject(option, allow ? allow : control, why.c_str());
    return 1;
}

}  // namespace

int checkTralvikOptions(const TralvikOptions& o) {
    // Null means the option was not given and passes; an empty string is refused.
    if (o.videoSource && !*o.videoSource) {
        Parse::Reject("-video <source>", o.videoSource,
                      "a frame source (demo, a device or a file)");
        return 1;
    }
    std::string why, host, port;
    for (const char* target : o.oscTargets) {
        // Only the verdict and the reason count here; host and port are overwritten by the next
        // receiver.
        if (OscTarget::split(target, host, port, &why) == 0) continue;
        Parse::Reject("-osc <host:port>", target, why.c_str());
        return 1;
    }
    if (o.oscPrefix && OscSender::checkPrefix(o.oscPrefix, &why)) {
        Parse::Reject("-osc-prefix <prefix>", o.oscPrefix, why.c_str());
        return 1;
    }
    // The || stops at the first refusal, so the control list is not handed over after a bad -allow
    // and one option is named.
    return rejectedList("-allow <list>", o.allowList, nullptr) ||
           rejectedList("-allow-control <list>", nullptr, o.allowControlList);
}

namespace {

// A cell side larger than the frame side it is cut from.
int cellSideTooLarge(const char* option, int side, int frameSide, const char* what) {
    // A side equal to the frame's still fits: 320 passes on a frame 320 wide, 321 does not.
    if (side <= frameSide) return 0;
    char text[32], expected[64];
    std::snprintf(text, sizeof text, "%d", side);
    std::snprintf(expected, sizeof expected, "a whole number from 1 to %d (the frame %s)",
                  frameSide, what);
    Parse::Reject(option, text, expected);
    return 1;
}

}  // namespace

int checkCellSize(int width, int height) {
    return cellSideTooLarge("-c <w>", BlobMan::cellWidth, width, "width") ||
           cellSideTooLarge("-c <h>", BlobMan::cellHeight, height, "height");
}
