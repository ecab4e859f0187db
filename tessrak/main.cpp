// tralvik: the tracker server. Declares its options, reads the colour model,
// then runs the frame loop until stopped from outside.
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "Parse/Parse.h"
#include "Useless/HowSlow.h"
#include "glDisplay/glDisplay.h"
#include "tessrak/Blob.h"
#include "tessrak/BlobMan.h"
#include "tessrak/Cell.h"
#include "tessrak/FrameRecord.h"
#include "tessrak/Person.h"
#include "tessrak/RecordWriter.h"
#include "tessrak/TlFile.h"
#include "tessrak/TralvikServer.h"
#include "vlImage/vlImage.h"
#include "vlImage/vliRGBImage.h"
#include "vlImage/vliYUVImageRef.h"

namespace {
char defaultLibPath[] = ".";
char defaultTlFilename[] = "pelko.both.tl";

const int displayPointsMode = 1;
const int displayQuickPoints = 1;

// Loop step 7: the display picture, the parts drawn as ellipses (-blobs) or
// as pixels, white crosses at the quick points while there is a result.
void showFrame(glDisplay& gldpy, vliRGBImage& rgbImage, const vliYUVImageRef& iref,
               BlobMan& blobMan, int displayBlobsMode) {
    static const vliRGBPixel white(255, 255, 255);
    iref._toabgr(rgbImage.data);
    if (displayBlobsMode)
        blobMan.drawBlobs(rgbImage, nullptr);
    else if (displayPointsMode)
        blobMan.drawPoints(rgbImage, nullptr);
    if (displayQuickPoints && blobMan.mode != 0) {
        float qp[12];
        std::copy_n(blobMan.getQuickPoints(), 12, qp);
        for (int i = 0; i < 6; ++i) rgbImage.drawCross(qp[2 * i], qp[2 * i + 1], white, 5);
    }
    gldpy = reinterpret_cast<const uint32_t*>(rgbImage.data);
}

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
    ParseRuleTaggedArg("video", &videoSource, "frame source: demo, a camera device or a video file",
                       "source", '-');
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

    // ---- Capture settings and grab mode --------------------------------
    // Capture start-up arguments: input 1, zoom 2 (a 640 x 480 source gives
    // 320 x 240 frames), YUV, analog, 20 buffers.
    const int myinput = 1;
    const int zoom = 2;
    const int aord = 0;
    const int nbuffers = 20;
    vlImage::setSource(videoSource);

    // 4. Grab mode: one frame as a raw RGB picture on standard output.
    if (grabMode) {
        vlImage::init(myinput, zoom, 1, aord, nbuffers);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // 50 clock ticks
        vliYUVImageRef frame;
        vlImage::grab(frame);
        frame.writeRawRGB(std::cout);
        vlImage::free();
        const int w = frame.width;
        std::cerr << "wrote image, w= " << w << ", h= " << (w ? frame.pixelCount / w : 0)
                  << std::endl;
        vlImage::close();
        return 0;
    }

    // ---- 5. The tracking service: always constructed, served with -serve.
    // A service that cannot register ends the server from its own thread.
    TralvikServer tralvikServer;
    if (serveMode) {
        tralvikServer.init();
        tralvikServer.start();
    }

    // ---- 6. Capture start-up: the frame size comes from the first frame --
    vlImage::init(myinput, zoom, 1, aord, nbuffers);
    vliYUVImageRef iref;
    vlImage::grab(iref);
    const int width = iref.width;
    const int height = width ? iref.pixelCount / width : 0;

    // ---- 7, 8. The display picture and its window ----------------------
    vliRGBImage rgbImage(width, height);
    glDisplay gldpy;
    if (displayMode) gldpy.init(height, width, "glDisplay", 0);

    // ---- 9. Release the first frame -------------------------------------
    // Put back rather than freed: the loop's first grab hands out this very
    // frame, so no frame of a video file is skipped.
    vlImage::putBack();

    // ---- 10, 11. The blob manager for the frame size, with the file's model --
    BlobMan blobMan;
    blobMan.init(width, height);
    if (initMode) blobMan.mode = 2;
    {
        qmVectorRef colorMean(3, tlFile.colorMean);
        qmMatrixRef colorInvCov;
        colorInvCov.set(3, 3, tlFile.colorInvCov);
        BlobMan::setFleshStats(colorMean, colorInvCov);
    }

    // ---- 12. The published record and the results log --------------------
    HowSlow howSlow(25);
    Person person;
    int processStatus = 0;
    static timeval tv;
    RecordWriter recordWriter;
    if (recordFile && recordWriter.open(recordFile)) return 1;

    // ---- Frame loop ------------------------------------------------------
    int frameCount = 0;
    for (;;) {
        // 1. The frame-rate meter.
        if (howslowMode) howSlow.sample();

        // 2. The next frame; it stays valid until free.
        vlImage::grab(iref);

        // 3. A client asked for re-initialisation (this also ends -init mode).
        if (TralvikServer::forceInit.exchange(0)) blobMan.mode = 0;

        // 4. Initialise or track.
        if (processMode) processStatus = blobMan.process(iref);

        // 5, 6. The frame's record: the parts in picture coordinates, or
        // marked invalid when the frame has no result.
        gettimeofday(&tv, nullptr);
        const int hasResult = fillFrameRecord(person, blobMan, processMode, processStatus,
                                              frameCount, tv.tv_sec, tv.tv_usec);
        if (recordWriter.isOpen()) recordWriter.write(person.person);

        // 7. Show the frame with the parts and the quick points over it.
        if (displayMode) showFrame(gldpy, rgbImage, iref, blobMan, displayBlobsMode);

        // 8. Hand the record to the service. A frame with a result also
        // offers its quick points, in picture coordinates like the record.
        if (serveMode) {
            if (hasResult) TralvikServer::setQuickPoints(blobMan.getQuickPoints_Pics());
            TralvikServer::copy(person.person);
        }

        // 9. Release the frame, 10. count it.
        vlImage::free();
        ++frameCount;
        // -frames N stops after N frames; a video file after its last one.
        if (maxFrames > 0 && frameCount >= maxFrames) break;
        if (vlImage::atEnd()) break;
    }
    vlImage::close();
    if (recordWriter.close()) return 1;

    (void)verbose;
    (void)colorFile;
    return 0;
}
