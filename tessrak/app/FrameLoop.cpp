#include "tessrak/app/FrameLoop.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "tessrak/app/Capture.h"
#include "tessrak/app/FrameRecord.h"
#include "tessrak/app/TlFile.h"
#include "tessrak/service/TralvikServer.h"
#include "tessrak/tracker/BlobReport.h"
#include "tessrak/tracker/FleshFit.h"
#include "vlImage/vlImage.h"

namespace {

const int displayPointsMode = 1;
const int displayQuickPoints = 1;

void drawBox(vliRGBImageRef& image, float u0, float v0, float u1, float v1,
             const vliRGBPixel& colour) {
    image.drawHLine(u0, u1, v0, colour);
    image.drawHLine(u0, u1, v1, colour);
    image.drawVLine(v0, v1, u0, colour);
    image.drawVLine(v0, v1, u1, colour);
}

}  // namespace

FrameLoop::FrameLoop(const TralvikOptions& options) : options_(options) {}

int FrameLoop::start(const TlFile& tlFile) {
    // The frame size comes from the first frame.
    startCapture();
    vlImage::grab(iref_);
    const int width = iref_.width;
    const int height = width ? iref_.pixelCount / width : 0;

    if (checkCellSize(width, height)) {
        vlImage::close();
        return 1;
    }

    rgbImage_.set(width, height);
    if (options_.displayMode) {
        char title[256];
        WindowStrip::title(title, sizeof title, vlImage::getSource(), options_.serveMode,
                           TralvikServer::instance);
        gldpy_.init(height, width, title, 0, true);
        pausable_ = std::strncmp(vlImage::getSource(), "/dev/", 5) != 0;
    }

    // Put back rather than freed: the first step's grab hands out this very
    // frame, so no frame of a video file is skipped.
    vlImage::putBack();

    blobMan_.init(width, height);
    if (options_.initMode) blobMan_.mode = TrackerMode::InitialiseEveryFrame;
    if (options_.autoMode) {
        // The model comes from the first face found.
        std::string why;
        if (faceStart_.start(width, height, FaceDetector::defaultFolder(), why)) {
            std::cerr << "tralvik: -auto: " << why << std::endl;
            vlImage::close();
            return 1;
        }
    } else {
        qmVectorRef colorMean(3, const_cast<float*>(tlFile.colorMean));
        qmMatrixRef colorInvCov;
        colorInvCov.set(3, 3, const_cast<float*>(tlFile.colorInvCov));
        BlobMan::setFleshStats(colorMean, colorInvCov);
        fleshAdapter_.start();
    }
    BlobMan::roomMode = options_.roomMode;
    notProcessed_.options = TrackerOptions::current();

    // The tracker's reports at most once a second each, all of them with -v.
    blobReport::limitRepeats(!options_.verbose);

    if (options_.recordFile && recordWriter_.open(options_.recordFile)) return 1;
    recordWriter_.setFrameSize(width, height);
    if (outputs_.start(options_, width, height)) return 1;

    // How far a video file has come, on a terminal only.
    long total = vlImage::getFrameCount();
    if (total > 0 && options_.maxFrames > 0) total = std::min<long>(total, options_.maxFrames);
    progress_.begin(total, STDERR_FILENO);
    // Also on a terminal only: what runs, how it goes (unless the progress
    // line says so) and how it went.
    if (status_.begin(STDERR_FILENO, !progress_.active()))
        status_.announce(StatusLine::setupOf(options_, width, height));
    return 0;
}

int FrameLoop::step() {
    if (options_.displayMode && pausable_ && gldpy_.input.paused) {
        // The last picture again, so that the window answers while it waits.
        strip_.show(gldpy_, frameCount_ - 1, person_.person, "paused");
        gldpy_ = reinterpret_cast<const uint32_t*>(rgbImage_.data);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return gldpy_.input.quit ? 0 : 1;
    }
    if (options_.howslowMode) howSlow_.sample();

    // The next frame; it stays valid until free.
    vlImage::grab(iref_);

    // A client asked for re-initialisation (this also ends -init mode).
    if (TralvikServer::forceInit.exchange(0)) blobMan_.restart();

    // The frame's record: the parts in picture coordinates, or marked
    // invalid when the frame has no result.
    const FrameResult& result = !options_.processMode ? notProcessed_
                                : options_.autoMode
                                    ? faceStart_.run(iref_, frameCount_, trackingStep_,
                                                     !std::isfinite(vlImage::getFrameTime()))
                                    : trackingStep_.run(iref_);
    timeval tv;
    gettimeofday(&tv, nullptr);
    fillFrameRecord(person_, blobMan_, result, frameCount_, tv.tv_sec, tv.tv_usec);
    // The results log has each part's confidence with -partial, and is as it
    // always was without it.
    if (recordWriter_.isOpen())
        recordWriter_.write(person_.person, result.options.partial ? &person_.confidence : nullptr,
                            vlImage::getFrameTime());

    if (options_.displayMode) {
        showFrame();
        actOnInput();
    }

    // Hand the record to the service. A frame with a result also offers its
    // quick points, in picture coordinates like the record.
    if (options_.serveMode) {
        if (result.hasResult()) TralvikServer::setQuickPoints(blobMan_.getQuickPoints_Pics());
        TralvikServer::copy(person_.person, &person_.confidence);
    }
    outputs_.publish(person_.person, options_.processMode ? &person_.confidence : nullptr);

    vlImage::free();
    ++frameCount_;
    progress_.update(frameCount_);
    status_.update(person_.person, StatusLine::serviceOf(options_));
    if (options_.displayMode && gldpy_.input.quit) return 0;
    if (options_.maxFrames > 0 && frameCount_ >= options_.maxFrames) return 0;
    return vlImage::atEnd() ? 0 : 1;
}

int FrameLoop::finish() {
    faceStart_.stop();
    progress_.finish();
    status_.finish();
    outputs_.stop();
    blobReport::flushRepeats();
    vlImage::close();
    return recordWriter_.close() ? 1 : 0;
}

// The display picture, the parts drawn as ellipses (-blobs) or as pixels,
// white crosses at the quick points while there is a result.
void FrameLoop::showFrame() {
    static const vliRGBPixel white(255, 255, 255);
    iref_._toabgr(rgbImage_.data);
    if (options_.displayBlobsMode)
        blobMan_.drawBlobs(rgbImage_, nullptr);
    else if (displayPointsMode)
        blobMan_.drawPoints(rgbImage_, nullptr);
    // The box being dragged over the picture.
    if (gldpy_.input.dragging) {
        static const vliRGBPixel boxColour(255, 0, 255);
        const int* d = gldpy_.input.drag;
        drawBox(rgbImage_, d[0], d[1], d[2], d[3], boxColour);
    }
    // The face the detector last confirmed.
    if (options_.autoMode && blobMan_.face.known) {
        static const vliRGBPixel faceColour(0, 255, 0);
        const FaceAnchor& f = blobMan_.face;
        drawBox(rgbImage_, f.u - 0.5 * f.width, f.v - 0.5 * f.height, f.u + 0.5 * f.width,
                f.v + 0.5 * f.height, faceColour);
    }
    if (displayQuickPoints && blobMan_.mode != TrackerMode::Initialise) {
        float qp[12];
        std::copy_n(blobMan_.getQuickPoints(), 12, qp);
        for (int i = 0; i < 6; ++i) rgbImage_.drawCross(qp[2 * i], qp[2 * i + 1], white, 5);
    }
    const char* mode = !options_.processMode ? "grab only"
                       : options_.autoMode && faceStart_.state() == FaceStart::State::looking
                           ? "auto: looking for a face"
                       : options_.autoMode  ? "auto: tracking"
                       : blobMan_.mode == 1 ? "tracking"
                                            : "looking for a person";
    strip_.show(gldpy_, frameCount_, person_.person, mode);
    gldpy_ = reinterpret_cast<const uint32_t*>(rgbImage_.data);
}

void FrameLoop::actOnInput() {
    glDisplay::Input& in = gldpy_.input;
    if (in.boxDone) {
        in.boxDone = 0;
        // The model fitted to the skin in the box, as tltrain fits it; the
        // tracker starts afresh with it.
        FleshFit fit;
        std::string why;
        char line[512];
        TlFile model;
        if (fit.fit(iref_, in.box[0], in.box[1], in.box[2], in.box[3], why) ||
            model.setModel(fit.mean, fit.invCovariance).check(why)) {
            std::cerr << "tralvik: box " << in.box[0] << " " << in.box[1] << " " << in.box[2] << " "
                      << in.box[3] << ": " << why << std::endl;
        } else {
            fit.use();
            fleshAdapter_.start();
            blobMan_.restart();
            fit.describe(line, sizeof line);
            std::cerr << "tralvik: " << line << std::endl;
            for (const std::string& w : fit.warnings())
                std::cerr << "tralvik: warning: " << w << std::endl;
        }
    }
    if (in.key == 'w') {
        // The model in use, adapted or not, into the configuration file.
        TlFile file;
        file.pathname = options_.libPath;
        for (int k = 0; k < 3; ++k) file.colorMean[k] = BlobMan::fleshMean[k];
        for (int k = 0; k < 9; ++k) file.colorInvCov[k] = BlobMan::fleshInvCovariance[k];
        std::string why;
        if (file.check(why)) {
            std::cerr << "tralvik: the flesh model in use is not written: " << why << std::endl;
        } else if (file.print(options_.tlFilename) == 0) {
            std::cerr << "tralvik: wrote the flesh model to ";
            if (options_.tlFilename[0] != '/') std::cerr << options_.libPath << "/";
            std::cerr << options_.tlFilename << std::endl;
        }
    }
    in.key = 0;
}
