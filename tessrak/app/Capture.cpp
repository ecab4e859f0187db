/*
 * Starts the video capture with fixed settings and, for a single picture, takes one frame through
 * grab, write and free before closing the capture.
 */
#include "tessrak/app/Capture.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "vlImage/vlImage.h"
#include "vlImage/vliYUVImageRef.h"

void startCapture() {
    const int input = 1;
    const int zoom = 2;
    const int yuv = 1;
    const int analog = 0;
    const int buffers = 20;
    vlImage::init(input, zoom, yuv, analog, buffers);
}

int grabOneFrame(std::ostream& out) {
    startCapture();
    // Half a second (50 clock ticks) for a camera to settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    vliYUVImageRef frame;
    vlImage::grab(frame);
    // The pixels are written before free, as a grabbed frame is valid only until then.
    frame.writeRawRGB(out);
    vlImage::free();
    const int w = frame.width;
    std::cerr << "wrote image, w= " << w << ", h= " << (w ? frame.pixelCount / w : 0) << std::endl;
    vlImage::close();
    return 0;
}
