// tralvik: the tracker server. Declares its options, reads the colour model,
// then runs the frame loop until stopped from outside.
#include <iostream>

#include "Parse/Parse.h"
#include "tessrak/app/Capture.h"
#include "tessrak/app/FrameLoop.h"
#include "tessrak/app/TlFile.h"
#include "tessrak/app/TralvikOptions.h"
#include "tessrak/service/TralvikServer.h"
#include "vlImage/vlImage.h"

int main(int argc, char** argv) {
    TralvikOptions options;
    declareTralvikOptions(options);
    if (Parse::ParseCmdLine(argc, argv) || checkTralvikOptions(options)) {
        Parse::Usage(argv[0], std::cerr);
        return 1;
    }
    if (TralvikServer::instance < 0 || TralvikServer::instance > TRALVIK_MAX_INSTANCE) {
        std::cerr << argv[0] << ": -instance must be 0 .. " << TRALVIK_MAX_INSTANCE << ", not "
                  << TralvikServer::instance << std::endl;
        return 1;
    }

    // The colour model; the reader says why when it fails.
    TlFile tlFile;
    tlFile.pathname = options.libPath;
    if (tlFile.scan(options.tlFilename)) return 1;

    vlImage::setSource(options.videoSource);
    if (options.grabMode) return grabOneFrame(std::cout);

    // The tracking service: always constructed, served with -serve. A service
    // that cannot register ends the server from its own thread.
    TralvikServer tralvikServer;
    if (options.serveMode) {
        tralvikServer.init();
        tralvikServer.start();
    }

    FrameLoop loop(options);
    if (loop.start(tlFile)) {
        // Cell sizes that do not fit the frame are a bad command line.
        if (*Parse::Rejection()) Parse::Usage(argv[0], std::cerr);
        return 1;
    }
    while (loop.step()) {
    }
    return loop.finish();
}
