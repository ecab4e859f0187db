#pragma once
// Small video clips made on the spot with FFmpeg's own encoders, so the
// capture's tests decode real files without shipping any.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"

namespace capture_test {

// A directory of this process's own, removed at exit.
inline const std::string& clipDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tralvik-clips-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        std::string d = made ? made : "/tmp";
        static std::string toRemove = d;
        static pid_t owner = ::getpid();
        // Death tests fork: only the process that made the directory removes it.
        std::atexit([] {
            if (::getpid() == owner) tl::runProgram("/bin/rm", {"-rf", toRemove});
        });
        return d;
    }();
    return dir;
}

// Runs ffmpeg with `args` (inputs, filters, encoder) writing `name` in the
// clip directory; returns the path, or "" with the reason in `err`.
inline std::string makeClip(const std::string& name, const std::vector<std::string>& args,
                            std::string* err = nullptr) {
    std::string path = clipDir() + "/" + name;
    if (::access(path.c_str(), R_OK) == 0) return path;
    std::vector<std::string> all = {"-hide_banner", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(path);
    tl::ProgramResult r = tl::runProgram("/usr/bin/ffmpeg", all, "", 60);
    if (r.status != 0) {
        if (err) *err = r.err;
        return "";
    }
    return path;
}

// Frame k (from 0) has luma 40 + 20 k everywhere and neutral chroma.
inline std::string grayRampClip(int frames, const std::string& size = "64x48",
                                const std::string& codec = "ffv1") {
    std::string name = "ramp" + std::to_string(frames) + "-" + size + "-" + codec + ".mkv";
    std::vector<std::string> args = {"-f",        "lavfi",
                                     "-i",        "color=c=black:s=" + size + ":r=10",
                                     "-vf",       "format=yuv444p,geq=lum='40+20*N':cb=128:cr=128",
                                     "-frames:v", std::to_string(frames),
                                     "-pix_fmt",  "yuv420p",
                                     "-c:v",      codec};
    if (codec == "mpeg4") {
        // B-frames make the decoder hold pictures back until the end.
        args.insert(args.end(), {"-q:v", "2", "-bf", "2"});
    }
    return makeClip(name, args);
}

// Every pixel red 192, green 128, blue 64, stored as RGB so that the
// capture's own conversion to YUV is what a test sees.
inline std::string colourClip() {
    return makeClip("colour.nut", {"-f", "lavfi", "-i", "color=c=0xC08040:s=48x32:r=10",
                                   "-frames:v", "2", "-pix_fmt", "rgb24", "-c:v", "rawvideo"});
}

// The same grey ramp as YUV4MPEG2 (FFmpeg writes the header and the frames).
inline std::string grayRampY4m(int frames, const std::string& size = "64x48") {
    return makeClip("ramp" + std::to_string(frames) + "-" + size + ".y4m",
                    {"-f", "lavfi", "-i", "color=c=black:s=" + size + ":r=10", "-vf",
                     "format=yuv444p,geq=lum='40+20*N':cb=128:cr=128", "-frames:v",
                     std::to_string(frames), "-pix_fmt", "yuv420p"});
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string writeClip(const std::string& name, const std::string& bytes) {
    const std::string path = clipDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A copy of `path` without its last `drop` bytes.
inline std::string cutClip(const std::string& path, const std::string& name, size_t drop) {
    if (path.empty()) return "";
    const std::string bytes = readFile(path);
    return writeClip(name, bytes.substr(0, bytes.size() > drop ? bytes.size() - drop : 0));
}

// A copy of the YUV4MPEG2 clip `path` with its header line replaced by
// `header` (which brings its own newline, or none).
inline std::string reheadClip(const std::string& path, const std::string& name,
                              const std::string& header) {
    if (path.empty()) return "";
    const std::string bytes = readFile(path);
    return writeClip(name, header + bytes.substr(bytes.find('\n') + 1));
}

}  // namespace capture_test
