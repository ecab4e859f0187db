#pragma once
// A YUV4MPEG2 clip in 4:4:4 written from one picture's planes, for tests
// that hand the real programs a video file of known content.
#include <fstream>
#include <string>
#include <vector>

namespace tl {

// `frames` copies of the picture (planes y, u, v of w x h) at `fps`
// frames a second, written to path; returns path.
inline std::string writeY4m444(const std::string& path, int w, int h, int fps,
                               const std::vector<unsigned char>& y,
                               const std::vector<unsigned char>& u,
                               const std::vector<unsigned char>& v, int frames) {
    std::string bytes = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F" +
                        std::to_string(fps) + ":1 Ip A1:1 C444\n";
    for (int f = 0; f < frames; ++f) {
        bytes += "FRAME\n";
        bytes.append(y.begin(), y.end());
        bytes.append(u.begin(), u.end());
        bytes.append(v.begin(), v.end());
    }
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace tl
