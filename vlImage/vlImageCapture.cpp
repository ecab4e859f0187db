// The live capture of vlImage: one source per process behind the class-wide
// interface, chosen by name when init runs.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vlImage/vlDemo3dSource.h"
#include "vlImage/vlDemoSource.h"
#include "vlImage/vlFileSource.h"
#include "vlImage/vlImage.h"
#include "vlImage/vlV4l2Source.h"

int vlImage::transferBegun = 0;
int vlImage::captureWidth = 0;
int vlImage::captureHeight = 0;
int vlImage::captureSize = 0;
int vlImage::captureType = 0;
int vlImage::captureBytesPerPixel = 4;
int vlImage::verbose = 0;

namespace {

// Packing values of the encoding control.
constexpr int kPackingYUV = 5;
constexpr int kPackingRGB = 2;

std::unique_ptr<vlFrameSource> source;  // open between init and close
std::string requestedName;
bool nameRequested = false;
std::string resolvedName;

// RGB encoding: each UYVY slot converted into its own xbgr frame.
std::vector<std::vector<unsigned char>> rgbSlots;
int heldSlot = -1;

void prepareRgbSlots() {
    if (!source || !source->running() || vlImage::captureType != 0) return;
    // Byte 0 of every pixel carries no colour; it stays 0.
    rgbSlots.assign(source->getSlotCount(),
                    std::vector<unsigned char>(static_cast<size_t>(vlImage::captureSize) * 4, 0));
}

void takeSize() {
    vlImage::captureWidth = source->getWidth();
    vlImage::captureHeight = source->getHeight();
    vlImage::captureSize = vlImage::captureWidth * vlImage::captureHeight;
}

// The error path: the message, the reason, then the capture closed and the
// process ended.
[[noreturn]] void fail(const char* msg, const std::string& why = std::string()) {
    std::string line = "vlImage: ";
    line += msg;
    if (!why.empty()) line += ": " + why;
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    vlImage::close();
    std::exit(1);
}

bool isDemoName(const std::string& name) {
    return name == "demo" || name.compare(0, 5, "demo:") == 0 || name.compare(0, 5, "demo@") == 0;
}

std::unique_ptr<vlFrameSource> openSource(std::string& why) {
    std::string name = nameRequested ? requestedName : std::string();
    if (name.empty()) {
        name = vlV4l2Source::findCamera();
        if (name.empty()) {
            std::fputs("vlImage: no camera found, showing the demo scene\n", stderr);
            name = "demo";
        }
    }
    resolvedName = name;
    if (vlDemo3dSource::isName(name)) {
        int camera = 0, w = 0, h = 0;
        double fps = 0;
        if (vlDemo3dSource::parse(name, camera, w, h, fps, why)) return nullptr;
        return std::make_unique<vlDemo3dSource>(name, camera, w, h, fps);
    }
    if (isDemoName(name)) {
        int w = 0, h = 0;
        double fps = 0;
        vlDemoScene::Kind kind = vlDemoScene::Plain;
        if (vlDemoSource::parse(name, w, h, fps, why, &kind)) return nullptr;
        return std::make_unique<vlDemoSource>(name, w, h, fps, kind);
    }
    // Character devices are cameras; everything else is read as a file.
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        auto cam = std::make_unique<vlV4l2Source>(name);
        if (cam->open(why)) return nullptr;
        return cam;
    }
    auto file = std::make_unique<vlFileSource>(name);
    if (file->open(why)) return nullptr;
    return file;
}

}  // namespace

void vlImage::setSource(const char* name) {
    nameRequested = name != nullptr;
    requestedName = name ? name : "";
}

const char* vlImage::getSource() {
    if (source) return resolvedName.c_str();
    return nameRequested ? requestedName.c_str() : nullptr;
}

void vlImage::init(int input, int zoom, int encoding, int aord, int nbuffers) {
    (void)aord;
    if (transferBegun) return;
    std::string why;
    source = openSource(why);
    if (!source) fail("open video", why);
    setInput(input);
    setEncoding(encoding);
    setZoom(zoom);
    if (source->start(nbuffers, why)) fail("create buffers", why);
    prepareRgbSlots();
    heldSlot = -1;
    transferBegun = 1;
}

void vlImage::close() {
    // A file played to its end may have a word to say about how it ended,
    // once every whole frame has been handed out and processed.
    if (source && source->atEnd() && !source->getEndNote().empty()) {
        const std::string line = "vlImage: " + source->getEndNote() + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    // Also reached from the error path half-way through init.
    source.reset();
    rgbSlots.clear();
    heldSlot = -1;
    transferBegun = 0;
}

vliImageRef vlImage::blindGrab() {
    if (!transferBegun) fail("blindGrab: attempt to grab before initialized");
    std::string why;
    int slot = source->acquire(why);
    if (slot < 0) {
        if (why.empty()) {
            // A file has played to its end.
            close();
            std::exit(0);
        }
        fail("grab", why);
    }
    heldSlot = slot;
    unsigned char* pixels;
    if (captureType == 1) {
        pixels = const_cast<unsigned char*>(source->slotData(slot));
    } else {
        vliYUVImageRef yuv(captureWidth, captureHeight,
                           const_cast<unsigned char*>(source->slotData(slot)));
        vliRGBImageRef rgb(captureWidth, captureHeight, rgbSlots[slot].data());
        yuvToRgb(yuv, rgb);
        pixels = rgbSlots[slot].data();
    }
    return vliImageRef(captureSize, captureWidth, captureBytesPerPixel, pixels);
}

void vlImage::grab(vliYUVImageRef& yuv) {
    if (captureType != 1) fail("grab: attempt to assign non-YUV image to vliYUVImageRef");
    // The four fields only; the record stays a YUV record.
    static_cast<vliImageRef&>(yuv) = blindGrab();
}

void vlImage::grab(vliRGBImageRef& rgb) {
    if (captureType != 0) fail("grab: attempt to assign non-RGB image to vliRGBImageRef");
    static_cast<vliImageRef&>(rgb) = blindGrab();
}

void vlImage::free() {
    if (!transferBegun) return;
    std::string why;
    if (source->release(why)) fail("free", why);
}

void vlImage::putBack() {
    if (!transferBegun) return;
    source->putBack();
}

int vlImage::atEnd() { return transferBegun && source->atEnd(); }

long vlImage::getFrameNumber() { return source ? source->getFrameNumber() : -1; }

double vlImage::getFrameTime() { return source ? source->getFrameTime() : NAN; }

long vlImage::getFrameCount() { return source ? source->getFrameCount() : -1; }

void vlImage::setEncoding(int mode) {
    if (!source) return;
    if (mode == 1) {
        captureType = 1;
        captureBytesPerPixel = 2;
    } else {
        captureType = 0;
        captureBytesPerPixel = 4;
    }
    prepareRgbSlots();
}

int vlImage::getEncoding() {
    if (!source) return -1;
    return captureType == 1 ? kPackingYUV : kPackingRGB;
}

void vlImage::setZoom(int decimation) {
    if (!source) return;
    std::string why;
    if (source->setZoom(decimation, why)) fail("set zoom control", why);
    takeSize();
    prepareRgbSlots();
}

int vlImage::getZoom() {
    if (!source) return -1;
    // The zoom is the fraction 1 / decimation.
    return 1;
}

void vlImage::setInput(int in) {
    if (!source) return;
    std::string why;
    if (source->setInput(in, why)) fail("set source control", why);
    // A new input may bring a new frame size.
    if (source->getWidth() > 0) takeSize();
}

int vlImage::getInput() {
    if (!source) return -1;
    return source->getInput();
}

void vlImage::setVerbose(int in) {
    if (in == 0 || in == 1) verbose = in;
}
