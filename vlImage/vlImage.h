#pragma once
// Class-wide image operations: whole-image colour conversion and the live
// video capture. There is one capture per process, so the class has only
// class-wide members.
#include "vlImage/vliImageRef.h"
#include "vlImage/vliRGBImageRef.h"
#include "vlImage/vliYUVImageRef.h"

class vlImage {
  public:
    // Whole-image colour conversion. The destination's pixelCount drives the
    // loop; the source must have at least as many pixels.

    // Each YUV pixel through vliPixel::yuvToRgb into red, green and blue of
    // the RGB pixel with the same index; xbgr[0] is not touched.
    static void yuvToRgb(const vliYUVImageRef& yuv_image, vliRGBImageRef& rgb_image);
    // The same with vliPixel::yuvToRgb2.
    static void yuvToRgb2(const vliYUVImageRef& yuv_image, vliRGBImageRef& rgb_image);
    // Each RGB pixel through vliPixel::rgbToYuv, written pixel by pixel, so a
    // pair ends up with the chroma of its second (odd) pixel.
    static void rgbToYuv(const vliRGBImageRef& rgb_image, vliYUVImageRef& yuv_image);

    // Live video capture.
    //
    // One capture per process. init opens the source named by setSource: a
    // V4L2 device such as /dev/video0, a video file, or "demo" (the built-in
    // scene, as fast as it is grabbed; "demo@30" paces it like a camera,
    // "demo:room" is the harder room scene, see vlDemoSource.h); with no name, the first camera, or
    // the demo scene with a notice on standard error when there is none. Frames are UYVY (encoding
    // 1) or xbgr RGB (any other encoding), decimated by the zoom, and stay valid until free. Every
    // failure prints "vlImage: " and the reason on standard error, closes the capture and exits
    // with status 1.

    // Names the source for the next init; the name is copied. Null: default.
    static void setSource(const char* name);
    // The source's name: what setSource gave, or what the default resolved to.
    static const char* getSource();
    // Opens and starts the capture; nothing when it already runs. `aord`
    // (analog or digital input) has no meaning here and is ignored.
    static void init(int input, int zoom, int encoding, int aord, int nbuffers);
    static void close();
    // The next frame of a file or the demo, the newest one of a camera. Past
    // the last frame of a file the capture is closed and the process exits
    // with status 0.
    static vliImageRef blindGrab();
    static void grab(vliRGBImageRef& rgb);
    static void grab(vliYUVImageRef& yuv);
    // Gives back the oldest frame held. A file decodes its next frame here.
    static void free();
    // Gives back the frame just grabbed so that the next grab hands out the
    // same frame again: a frame looked at during start-up is not lost to
    // the frame loop. A camera simply moves on.
    static void putBack();
    // 1 once the last frame of a file has been grabbed and freed.
    static int atEnd();
    // Number of the frame last grabbed, counted from 0 at the source's
    // first frame (the frame's index in a file or in the demo scene).
    static long getFrameNumber();
    // The source's own time of that frame in seconds (a file's presentation
    // time, the unpaced demo's frame number over its rate); NaN for a camera,
    // a paced demo or no source open.
    static double getFrameTime();
    // Frames a video file holds (as the file tells them); -1 for a camera,
    // the demo scene, a file that does not tell, or no source open.
    static long getFrameCount();

    // Controls; the getters return -1 and the setters do nothing while no
    // source is open. getEncoding returns the packing: 5 UYVY, 2 RGB.
    // getZoom returns the numerator of the zoom fraction 1 / decimation.
    static void setEncoding(int mode);
    static int getEncoding();
    static void setZoom(int decimation);
    static int getZoom();
    static void setInput(int in);
    static int getInput();
    // Stores 0 or 1; other values leave it unchanged.
    static void setVerbose(int in);

    static int transferBegun;  // 1 while frames are delivered
    static int captureWidth;   // frame size after zoom
    static int captureHeight;
    static int captureSize;           // captureWidth * captureHeight
    static int captureType;           // 1 UYVY, 0 RGB
    static int captureBytesPerPixel;  // 2 UYVY, 4 RGB
    static int verbose;
};
