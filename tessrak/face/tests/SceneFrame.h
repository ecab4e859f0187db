#pragma once
// One tracked-size frame of the evaluation set's easy clip with its head at
// a chosen height, rendered by eval/scenegen.py at test time, as UYVY.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"
#include "vlImage/vliYUVImageRef.h"

namespace facetest {

struct SceneFrame {
    static constexpr int width = 320, height = 240;
    std::vector<unsigned char> pixels = std::vector<unsigned char>(2 * width * height);
    vliYUVImageRef image{width, height, pixels.data()};
    // The head's centre and height in tracked pixels (height 0: nobody).
    double u = 0, v = 0, head = 0;
};

// Renders the frame; head 0 draws the background alone. 0 on success; 1
// with `why`.
inline int renderScene(double head, SceneFrame& f, std::string& why) {
    tl::TempDir dir;
    std::string out = dir.path() + "/frame.rgb";
    tl::ProgramResult r =
        tl::runProgram("/usr/bin/python3",
                       {std::string(TL_SOURCE_DIR) + "/tessrak/face/tests/scene_frame.py", out,
                        std::to_string(head)},
                       "", 120);
    if (r.status != 0) {
        why = "scene_frame.py: " + r.err;
        return 1;
    }
    std::ifstream in(out, std::ios::binary);
    f.image.readRawRGB(in);
    std::istringstream truth(r.out);
    if (head > 0 && !(truth >> f.u >> f.v >> f.head)) {
        why = "scene_frame.py printed no truth: " + r.out;
        return 1;
    }
    return 0;
}

}  // namespace facetest
