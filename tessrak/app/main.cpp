// tralvik: the tracker server. Declares its options, reads the colour model,
// then runs the frame loop until stopped from outside.
#include <csignal>
#include <iostream>

#include "Parse/Parse.h"
#include "tessrak/app/Capture.h"
#include "tessrak/app/FrameLoop.h"
#include "tessrak/app/TlFile.h"
#include "tessrak/app/TralvikOptions.h"
#include "tessrak/service/TralvikServer.h"
#include "vlImage/vlImage.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
    TralvikOptions options;
    declareTralvikOptions(options);
    if (Parse::ParseCmdLine(argc, argv) || checkTralvikOptions(options)) {
        Parse::Usage(argv[0], std::cerr);
        return 1;
    }

    // The colour model; the reader says why when it fails. -auto fits its
    // own to the face it finds.
    TlFile tlFile;
    tlFile.pathname = options.libPath;
    if (!options.autoMode && tlFile.scan(options.tlFilename)) return 1;

    vlImage::setSource(options.videoSource);
    if (options.grabMode) return grabOneFrame(std::cout);

    // Ctrl-C and SIGTERM end the run after the frame at hand: the results
    // log is closed whole and the service removes its registration.
    struct sigaction stop = {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    // The tracking service: always constructed, served with -serve. A service
    // that cannot register ends the server from its own thread.
    TralvikServer tralvikServer;
    if (options.serveMode) {
        RPCServer::setConnectionLimits(options.maxConnections, options.idleSeconds);
        tralvikServer.init();
        tralvikServer.start();
    }

    FrameLoop loop(options);
    if (loop.start(tlFile)) {
        // Cell sizes that do not fit the frame are a bad command line.
        if (*Parse::Rejection()) Parse::Usage(argv[0], std::cerr);
        return 1;
    }
    while (!stopRequested && loop.step()) {
    }
    const int status = loop.finish();
    tralvikServer.stop();
    return status;
}
