#pragma once
// A V4L2 camera as a frame source: memory-mapped streaming in the camera's
// own UYVY or YUYV format, repacked as UYVY and decimated by the zoom, the
// newest frame on every grab. V4L2 inputs count from 0; the capture's input
// numbers count from 1, so input n is V4L2 input n - 1.
#include <string>
#include <vector>

#include "vlImage/vlFrameSource.h"
#include "vlImage/vlPackedFrame.h"
#include "vlImage/vlV4l2Io.h"

class vlV4l2Source : public vlFrameSource, private vlV4l2Io {
  public:
    // How long a grab waits for a frame before the camera counts as failed.
    static int grabTimeoutMs;

    // The first /dev/videoN that captures in UYVY or YUYV, or "".
    static std::string findCamera();

    explicit vlV4l2Source(const std::string& path);
    ~vlV4l2Source() override;

    // Opens the device, checks that it is a streaming capture device and
    // chooses its format (UYVY preferred, else YUYV; 640 x 480 if offered).
    int open(std::string& why);
    int setInput(int input, std::string& why) override;
    vlPackedFrame::Order getOrder() const { return order_; }

  protected:
    int onStart(int nbuffers, std::string& why) override;
    Fill fill(unsigned char* uyvy, std::string& why) override;
    Fill redo(unsigned char* uyvy, std::string& why) override;
    bool sequential() const override { return false; }

  private:
    // vlV4l2Io over the device.
    int dequeue(int& index, bool& damaged) override;
    int enqueue(int index) override;
    int wait(int timeoutMs) override;

    int chooseFormat(std::string& why);
    void stopStreaming();
    std::string fail(const char* what, int err) const;

    struct Mapping {
        void* start = nullptr;
        size_t length = 0;
    };

    int fd_ = -1;
    vlPackedFrame::Order order_ = vlPackedFrame::UYVY;
    int stride_ = 0;
    unsigned imageBytes_ = 0;
    std::vector<Mapping> buffers_;
    bool streaming_ = false;
};
