// The server's window under X: the frame, the parts in their colours at the
// tracked positions and the quick-point crosses, read back from the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tessrak/app/tests/CloseButton.h"
#include "testsupport/RunProgram.h"

namespace {

const std::string kTralvik = tl::builtProgram("tessrak/tralvik");
const std::string kData = std::string(TL_SOURCE_DIR) + "/data";
constexpr int W = 320, H = 240;
constexpr int kStrip = 12;  // the status strip under the frame

// The window of a server that runs, found by its process; empty when it
// shows none within the bound.
std::string windowOf(tl::BackgroundProgram& server) {
    tl::ProgramResult win = tl::runProgram(
        "/usr/bin/xdotool",
        {"search", "--sync", "--onlyvisible", "--pid", std::to_string(server.pid())}, "", 20);
    return win.status == 0 ? win.out.substr(0, win.out.find('\n')) : "";
}

// The lines of a file so far.
size_t lineCount(const std::string& path) {
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

struct Part {
    double u, v;
};

// The last record line's part centres, in picture coordinates.
bool lastParts(const std::string& path, Part& head, Part& left, Part& right) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    auto get = [&](const char* part, Part& p) {
        std::smatch m;
        std::regex re(std::string("\"") + part +
                      R"(\":\{\"valid\":1,\"u\":([-0-9.e]+),\"v\":([-0-9.e]+))");
        if (!std::regex_search(last, m, re)) return false;
        p = {std::stod(m[1]), std::stod(m[2])};
        return true;
    };
    return get("head", head) && get("leftHand", left) && get("rightHand", right);
}

// A 320 x 240 raw RGB picture as a lossless video of it held for 999 frames
// at the camera's 640 x 480: a still scene whose window shows the same
// tracked positions whenever the shot is taken.
void encodeStill(const std::string& rgb, const std::string& video) {
    tl::ProgramResult enc = tl::runProgram("/usr/bin/ffmpeg",
                                           {"-y",
                                            "-loglevel",
                                            "error",
                                            "-f",
                                            "rawvideo",
                                            "-pix_fmt",
                                            "rgb24",
                                            "-s",
                                            "320x240",
                                            "-i",
                                            rgb,
                                            "-vf",
                                            "loop=999:1:0,scale=640:480:flags=neighbor",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "ultrafast",
                                            "-qp",
                                            "0",
                                            "-pix_fmt",
                                            "yuv444p",
                                            video},
                                           "", 120);
    ASSERT_EQ(enc.status, 0) << enc.err;
}

// The window's picture without the strip, as RGB bytes.
std::string windowShot(tl::BackgroundProgram& server) {
    tl::ProgramResult r = tl::runProgram(
        "/usr/bin/import", {"-window", windowOf(server), "-depth", "8", "rgb:-"}, "", 30);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Display : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    }
    // tralvik on the demo paced like a camera, with its window and a results
    // log; the window's id once frames are on record (empty: none shown).
    std::string runDemo() {
        server_ = std::make_unique<tl::BackgroundProgram>(
            kTralvik,
            std::vector<std::string>{"-path", kData, "-video", "demo@30", "-record", record_});
        const std::string id = windowOf(*server_);
        for (int i = 0; i < 100 && !id.empty() && lineCount(record_) < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return id;
    }

    tl::TempDir tmp_;
    const std::string& dir_ = tmp_.path();
    const std::string record_ = dir_ + "/rec.jsonl";
    std::unique_ptr<tl::BackgroundProgram> server_;
};

TEST_F(Display, WindowShowsFramePartsAndQuickPoints) {
    // A still scene: one demo frame repeated, so that the window and the
    // record show the same tracked positions whenever the shot is taken.
    tl::ProgramResult grab = tl::runProgram(kTralvik, {"-grab", "-video", "demo", "-path", kData});
    ASSERT_EQ(grab.status, 0) << grab.err;
    ASSERT_EQ(grab.out.size(), static_cast<size_t>(W * H * 3));
    std::ofstream(dir_ + "/frame.rgb", std::ios::binary) << grab.out;
    ASSERT_NO_FATAL_FAILURE(encodeStill(dir_ + "/frame.rgb", dir_ + "/still.mkv"));

    const std::string record = dir_ + "/rec.jsonl";
    tl::BackgroundProgram server(
        kTralvik, {"-path", kData, "-video", dir_ + "/still.mkv", "-blobs", "-record", record});
    // Wait for tracked frames on record, then take the window's picture.
    Part head{}, left{}, right{};
    bool tracked = false;
    for (int i = 0; i < 300 && !tracked && server.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tracked = lastParts(record, head, left, right);
    }
    ASSERT_TRUE(tracked) << "no tracked frame on record";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string shot = windowShot(server);
    server.stop();
    ASSERT_EQ(shot.size(), static_cast<size_t>(W * (H + kStrip) * 3))
        << "window is not 320 x 240 and the strip";
    // The strip under the frame names the tracked parts in their colours.
    const std::string strip = shot.substr(static_cast<size_t>(W * H * 3));
    shot.resize(static_cast<size_t>(W * H * 3));
    auto stripHas = [&](std::vector<int> rgb) {
        for (size_t i = 0; i + 2 < strip.size(); i += 3)
            if (std::vector<int>{static_cast<unsigned char>(strip[i]),
                                 static_cast<unsigned char>(strip[i + 1]),
                                 static_cast<unsigned char>(strip[i + 2])} == rgb)
                return true;
        return false;
    };
    EXPECT_TRUE(stripHas({255, 255, 0})) << "no head label";
    EXPECT_TRUE(stripHas({20, 230, 20})) << "no left hand label";
    EXPECT_TRUE(stripHas({20, 20, 230})) << "no right hand label";

    // Pixels of a part's colour around its centre (the quick-point crosses
    // and the ellipse outline cross some of them).
    auto around = [&](const Part& p, std::vector<int> rgb) {
        int col = static_cast<int>(p.u * W + W / 2), row = static_cast<int>(p.v * W + H / 2);
        int n = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                int c = col + dx, r = row + dy;
                if (c < 0 || r < 0 || c >= W || r >= H) continue;
                const auto* q = reinterpret_cast<const unsigned char*>(
                    &shot[(static_cast<size_t>(r) * W + c) * 3]);
                if (std::vector<int>{q[0], q[1], q[2]} == rgb) ++n;
            }
        return n;
    };
    EXPECT_GE(around(head, {255, 255, 0}), 12) << "head not yellow";
    EXPECT_GE(around(left, {20, 230, 20}), 12) << "left hand not green";
    EXPECT_GE(around(right, {20, 20, 230}), 12) << "right hand not blue";

    // White crosses (quick points) and the frame itself around the parts.
    int white = 0, frame = 0;
    for (size_t i = 0; i + 2 < shot.size(); i += 3) {
        auto r = static_cast<unsigned char>(shot[i]);
        auto g = static_cast<unsigned char>(shot[i + 1]);
        auto b = static_cast<unsigned char>(shot[i + 2]);
        if (r == 255 && g == 255 && b == 255) ++white;
        if (r != g || g != b) ++frame;
    }
    EXPECT_GE(white, 6 * 5) << "quick-point crosses missing";
    EXPECT_GT(frame, W * H / 2) << "the frame itself is not shown";
}

// -auto draws the face the detector found: a green box about the face's size
// around the head of a generated person.
TEST_F(Display, AutoModeDrawsTheFaceBox) {
    tl::ProgramResult frame =
        tl::runProgram("/usr/bin/python3",
                       {std::string(TL_SOURCE_DIR) + "/tessrak/face/tests/scene_frame.py",
                        dir_ + "/frame.rgb", "50"},
                       "", 120);
    ASSERT_EQ(frame.status, 0) << frame.err;
    double u = 0, v = 0, head = 0;
    ASSERT_EQ(std::sscanf(frame.out.c_str(), "%lf %lf %lf", &u, &v, &head), 3) << frame.out;
    ASSERT_NO_FATAL_FAILURE(encodeStill(dir_ + "/frame.rgb", dir_ + "/still.mkv"));
    tl::BackgroundProgram server(kTralvik,
                                 {"-auto", "-video", dir_ + "/still.mkv", "-record", record_});
    for (int i = 0; i < 300 && lineCount(record_) < 60 && server.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string shot = windowShot(server);
    server.stop();
    ASSERT_EQ(shot.size(), static_cast<size_t>(W * (H + kStrip) * 3));
    // Pure green pixels, the box's outline, all near the face.
    int inside = 0, outside = 0;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const auto* q =
                reinterpret_cast<const unsigned char*>(&shot[(static_cast<size_t>(r) * W + c) * 3]);
            if (q[0] != 0 || q[1] != 255 || q[2] != 0) continue;
            (std::fabs(c - u) < head && std::fabs(r - v) < head ? inside : outside)++;
        }
    EXPECT_GE(inside, int(2 * head)) << "no face box";
    EXPECT_EQ(outside, 0);
}

// The flesh model from a box dragged over the face, then written with the
// key w: the configuration file in the -path directory holds the face's
// colour (the file shipped holds the default model).
TEST_F(Display, BoxDraggedOverTheFaceTrainsTheModelAndWSavesIt) {
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    std::ofstream(dir_ + "/pelko.both.tl") << readWhole(kData + "/pelko.both.tl");
    const std::string record = dir_ + "/rec.jsonl";
    tl::BackgroundProgram server(kTralvik,
                                 {"-path", dir_, "-video", "demo:room@30", "-record", record});
    const std::string id = windowOf(server);
    ASSERT_FALSE(id.empty());
    // A window just mapped may not take the pointer yet: the first frames
    // shown first (not many: the room's light changes the face's colour).
    for (int i = 0; i < 400 && lineCount(record) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Below the hair, inside the face, wherever the head sways.
    tl::ProgramResult drag = tl::runProgram(
        "/usr/bin/xdotool",
        {"mousemove", "--window", id, "152", "100", "mousedown", "1", "mousemove", "--window", id,
         "160", "110", "mousemove", "--window", id, "168", "120", "mouseup", "1"});
    ASSERT_EQ(drag.status, 0) << drag.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tl::runProgram("/usr/bin/xdotool", {"windowfocus", id});
    tl::ProgramResult key = tl::runProgram("/usr/bin/xdotool", {"key", "--window", id, "w"});
    ASSERT_EQ(key.status, 0) << key.err;
    float model[12] = {};
    bool written = false;
    for (int i = 0; i < 100 && !written; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::istringstream in(readWhole(dir_ + "/pelko.both.tl"));
        for (float& v : model) in >> v;
        written = in && std::fabs(model[1] - 106.329f) > 1.0f;
    }
    server.stop();
    ASSERT_TRUE(written) << "the configuration file still holds the default model";
    // The room's face: u about 103.5 and v about 150.7 in full light, less
    // saturated in the dim stretch; a model fitted to it alone is narrower
    // than the default one (inverse variance of u 0.038).
    EXPECT_LT(model[1], 110.0f);
    EXPECT_GT(model[2], 145.0f);
    EXPECT_GT(model[3 + 4], 0.045f);
}

struct Ending {
    const char* name;
    std::vector<std::string> xdotool;  // after the window id's focus; empty: close button
};

class DisplayEnds : public Display, public testing::WithParamInterface<Ending> {};

// q, Esc and the close button end the run as Ctrl-C does: status 0, the
// results log whole.
TEST_P(DisplayEnds, RunEndsCleanly) {
    const std::string id = runDemo();
    ASSERT_FALSE(id.empty()) << "no window";
    std::string why;
    if (GetParam().xdotool.empty()) {
        ASSERT_TRUE(tltest::pressCloseButton(id));
    } else {
        tl::runProgram("/usr/bin/xdotool", {"windowfocus", id});
        std::vector<std::string> args = {"key", "--window", id};
        args.insert(args.end(), GetParam().xdotool.begin(), GetParam().xdotool.end());
        // The key ends the run and the window with it, at times before xdotool
        // has sent the key's release, which it then reports as an error on
        // a window that is gone: the run's end is the test, not its status.
        why = tl::runProgram("/usr/bin/xdotool", args).err;
    }
    for (int i = 0; i < 200 && server_->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_FALSE(server_->running()) << GetParam().name << " did not end the run " << why;
    EXPECT_EQ(server_->stop(), 0);
    const std::string log = readWhole(record_);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Window, DisplayEnds,
                         testing::Values(Ending{"q", {"q"}}, Ending{"Esc", {"Escape"}},
                                         Ending{"CloseButton", {}}),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

// Space holds the demo: no frame is taken until it is pressed again.
TEST_F(Display, SpacePausesAndResumes) {
    const std::string id = runDemo();
    ASSERT_FALSE(id.empty()) << "no window";
    tl::runProgram("/usr/bin/xdotool", {"windowfocus", id});
    auto space = [&] { tl::runProgram("/usr/bin/xdotool", {"key", "--window", id, "space"}); };
    space();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t held = lineCount(record_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(lineCount(record_), held) << "frames taken while paused";
    EXPECT_TRUE(server_->running());
    space();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_GT(lineCount(record_), held + 10) << "not resumed";
}

// The title names the program, what it shows and, when serving, its instance.
TEST_F(Display, TitleNamesProgramSourceAndInstance) {
    struct TitleCase {
        std::vector<std::string> args;
        std::string title;
    };
    const TitleCase cases[] = {
        {{"-video", "demo@30"}, "tralvik: demo@30"},
        {{"-video", "demo:room@30", "-serve", "-instance", "43"},
         "tralvik: demo:room@30, instance 43"},
    };
    for (const TitleCase& c : cases) {
        std::vector<std::string> args = {"-path", kData};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tl::BackgroundProgram server(kTralvik, args);
        const std::string id = windowOf(server);
        ASSERT_FALSE(id.empty()) << "no window";
        tl::ProgramResult name = tl::runProgram("/usr/bin/xdotool", {"getwindowname", id});
        EXPECT_EQ(name.out, c.title + "\n");
    }
}

TEST(DisplayMissing, ServerSaysSoAndExitsOne) {
    tl::ProgramResult r = tl::runProgram(
        "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11", kTralvik,
                         "-path", kData, "-video", "demo", "-frames", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("run with -nodpy"), std::string::npos) << r.err;
}

}  // namespace
