#pragma once
// Writes one JSON object per frame pair and line:
//   {"frameNumber":N,"timestampSec":S,"timestampUsec":U,"rightFrameNumber":M,
//    "head":{"valid":1,"x":..,"y":..,"z":..,"cov":[xx,yy,zz,xy,xz,yz],
//            "velocity":[vx,vy,vz],"measured":[x,y,z]},"leftHand":{..},"rightHand":{..}}
// x, y, z are the smoothed position in the left camera's centred frame (x
// right, y down, z forward; the unit of the rig's translation), velocity the
// smoothed velocity per second, measured the triangulated position of this
// frame, cov the covariance of the measured point (PartTriangulator: xx, yy,
// zz, xy, xz, yz in the square of the rig's unit). A part not seen in both views has
// "valid":0 and null values. Lines are formatted into a fixed buffer and
// flushed one by one, so a file being followed is always whole lines.
#include <cstddef>
#include <cstdio>
#include <string>

#include "tl3d/Frame3d.h"

class ResultWriter {
  public:
    static constexpr std::size_t lineCapacity = 2048;

    ResultWriter() = default;
    ~ResultWriter();
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // Creates (or truncates) the file, or writes to standard output when
    // path is "-". 0 on success, 1 with `why`.
    int open(const std::string& path, std::string& why);
    // 0 on success; 1 with `why` when the line cannot be written.
    int write(const Frame3d& frame, std::string& why);
    int close(std::string& why);

    static std::size_t format(char* buf, std::size_t n, const Frame3d& frame);

  private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string path_;
    char line_[lineCapacity];
};
