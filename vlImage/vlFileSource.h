#pragma once
// A video file as a frame source, decoded with FFmpeg (libavformat,
// libavcodec) and converted to UYVY at the decimated size with libswscale.
// The file plays once: every frame is handed out exactly once, in order.
// Only local files are read; names are never taken as URLs or protocols.
#include <string>

#include "vlImage/vlFrameSource.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class vlFileSource : public vlFrameSource {
  public:
    explicit vlFileSource(const std::string& path);
    ~vlFileSource() override;

    // Opens the file, finds its video stream and decodes the first frame, so
    // that a file without a decodable picture fails here.
    int open(std::string& why);
    long getFrameCount() const override;

  protected:
    Fill fill(unsigned char* uyvy, std::string& why) override;
    Fill redo(unsigned char* uyvy, std::string& why) override;
    bool readsAhead() const override { return true; }

  private:
    // Decodes the next picture into frame_: Filled, Ended or Failed.
    Fill decode(std::string& why);
    int convert(unsigned char* uyvy, std::string& why);
    double presentationTime() const;
    std::string fail(const char* what, int err) const;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* sws_ = nullptr;
    int stream_ = -1;
    // A YUV4MPEG2 file holds nothing after its last frame: bytes past the
    // end of the last whole packet are a frame cut short.
    bool y4m_ = false;
    long long packetEnd_ = 0;
    bool cutPacket_ = false;  // the demuxer read the last packet short
    int heldError_ = 0;       // a decoding error not yet known to be the file's last
    bool flushing_ = false;
    bool firstReady_ = false;  // frame_ holds the first picture, not yet handed out
};
