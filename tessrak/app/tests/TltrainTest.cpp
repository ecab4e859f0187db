// tltrain through the real binary: synthetic clips whose skin colour is
// known, the room scene, and every bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tessrak/app/TlFile.h"
#include "testsupport/RunProgram.h"
#include "testsupport/Y4mClip.h"
#include "vlImage/vliPixel.h"
#include "vlImage/vliPngFile.h"
#include "vlImage/vliRGBImage.h"

namespace {

const std::string kTltrain = tl::builtProgram("tessrak/tltrain");
const std::string kTralvik = tl::builtProgram("tessrak/tralvik");

// A 128 x 96 clip (64 x 48 tracked after the zoom) in 4:4:4, on a blue-grey
// background: a patch of skin (y 140, u 105, v 150, with a little texture)
// at tracked pixels 20 ... 43 x 12 ... 35 (the box 20 12 24 24), optionally with a dark eye inside
// and a second skin-coloured patch in a corner.
struct Clip {
    bool eye = false;
    bool patch = false;
    int frames = 2;

    std::string write(const std::string& path) const {
        const int w = 128, h = 96;
        std::vector<unsigned char> y(w * h), u(w * h), v(w * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const int i = r * w + c;
                const int tu = c / 2, tv = r / 2;  // tracked pixel
                y[i] = 100, u[i] = 150, v[i] = 100;
                const bool skin = tu >= 20 && tu < 44 && tv >= 12 && tv < 36;
                const bool corner = patch && tu >= 2 && tu < 14 && tv >= 34 && tv < 46;
                if (skin || corner) {
                    const int t = (tu * 7 + tv * 13) % 5 - 2;  // -2 ... 2
                    y[i] = static_cast<unsigned char>(140 + 2 * t);
                    u[i] = static_cast<unsigned char>(105 + (t > 0) - (t < 0));
                    v[i] = static_cast<unsigned char>(150 - (t > 0) + (t < 0));
                }
                if (eye && tu >= 26 && tu < 32 && tv >= 18 && tv < 22) y[i] = 40, u[i] = v[i] = 128;
            }
        return tl::writeY4m444(path, w, h, 10, y, u, v, frames);
    }
};

// The numbers of the summary line, by the words that follow them.
struct Summary {
    long used = -1, boxPixels = -1;
    double outsidePixels = -1;
    static Summary of(const std::string& out) {
        Summary s;
        std::istringstream is(out);
        std::string word;
        is >> word >> s.used >> word >> s.boxPixels;
        const std::size_t at = out.find("outside it ");
        if (at != std::string::npos) s.outsidePixels = std::stod(out.substr(at + 11));
        return s;
    }
};

// The warning lines of tltrain's output.
std::vector<std::string> warningsOf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream is(out);
    for (std::string line; std::getline(is, line);)
        if (line.rfind("tltrain: warning: ", 0) == 0) lines.push_back(line);
    return lines;
}

TlFile readModel(const std::string& path) {
    TlFile f;
    char root[] = "/";
    f.pathname = root;
    EXPECT_EQ(f.scan(path.c_str()), 0) << path;
    return f;
}

class Tltrain : public testing::Test {
  protected:
    std::string file(const std::string& name) const { return dir.path() + "/" + name; }
    tl::ProgramResult train(const std::string& video, const std::vector<std::string>& more) {
        std::vector<std::string> args = {"-video", video};
        args.insert(args.end(), more.begin(), more.end());
        return tl::runProgram(kTltrain, args, "", 60, dir.path());
    }
    tl::TempDir dir;
};

TEST_F(Tltrain, RecoversAKnownSkinColour) {
    const std::string clip = Clip{}.write(file("skin.y4m"));
    const tl::ProgramResult r = train(clip, {"-box", "20", "12", "24", "24", "-o", "skin.tl"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Summary s = Summary::of(r.out);
    EXPECT_EQ(s.boxPixels, 576);
    EXPECT_GT(s.used, 550);
    const TlFile model = readModel(file("skin.tl"));
    EXPECT_NEAR(model.colorMean[0], 140, 0.5);
    EXPECT_NEAR(model.colorMean[1], 105, 0.3);
    EXPECT_NEAR(model.colorMean[2], 150, 0.3);
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
}

// Without -o the model goes to pelko.both.tl in the current directory.
TEST_F(Tltrain, WritesTheDefaultFileHere) {
    const std::string clip = Clip{}.write(file("skin.y4m"));
    const tl::ProgramResult r = train(clip, {"-box", "20", "12", "24", "24"});
    ASSERT_EQ(r.status, 0) << r.err;
    readModel(file("pelko.both.tl"));
}

// A dark eye inside the box is trimmed: the model stays on the skin.
TEST_F(Tltrain, TrimsADarkFeatureInsideTheBox) {
    Clip c;
    c.eye = true;
    const std::string clip = c.write(file("eye.y4m"));
    const tl::ProgramResult r = train(clip, {"-box", "20", "12", "24", "24", "-o", "eye.tl"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Summary s = Summary::of(r.out);
    EXPECT_LE(s.used, 576 - 24);  // the eye's 6 x 4 pixels are out
    const TlFile model = readModel(file("eye.tl"));
    // Untrimmed, the eye would pull the luma down by 4.
    EXPECT_NEAR(model.colorMean[0], 140, 0.5);
    EXPECT_NEAR(model.colorMean[1], 105, 0.3);
}

// Skin-coloured background outside the box shows in the outside share.
TEST_F(Tltrain, SkinColouredBackgroundRaisesTheOutsideShare) {
    Clip plain, patched;
    patched.patch = true;
    const tl::ProgramResult a =
        train(plain.write(file("plain.y4m")), {"-box", "20", "12", "24", "24", "-o", "a.tl"});
    const tl::ProgramResult b =
        train(patched.write(file("patch.y4m")), {"-box", "20", "12", "24", "24", "-o", "b.tl"});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const double without = Summary::of(a.out).outsidePixels;
    const double with = Summary::of(b.out).outsidePixels;
    // The patch is 144 of the 2496 pixels outside the box: 5.8 %.
    EXPECT_GT(with - without, 5.0) << a.out << b.out;
    EXPECT_NE(b.out.find("warning"), std::string::npos) << b.out;
}

struct BoxCase {
    const char* name;
    std::vector<std::string> box;
    // Texts the warnings must hold, and one they must not; none for a box
    // that should pass without a word.
    std::vector<const char*> warned;
    const char* notWarned;
};

class TltrainBoxOnTheRoom : public Tltrain, public testing::WithParamInterface<BoxCase> {};

// Boxes on the first frame of the room scene: bare skin of the face passes,
// anything else is told apart by why it is unlike a face's skin.
TEST_P(TltrainBoxOnTheRoom, WarnsWhyTheBoxIsUnlikeSkin) {
    std::vector<std::string> args = {"-box"};
    args.insert(args.end(), GetParam().box.begin(), GetParam().box.end());
    args.insert(args.end(), {"-o", "room.tl"});
    const tl::ProgramResult r = train("demo:room", args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> warnings = warningsOf(r.out);
    if (GetParam().warned.empty()) {
        EXPECT_TRUE(warnings.empty()) << r.out;
    }
    for (const char* text : GetParam().warned)
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    if (GetParam().notWarned) {
        EXPECT_EQ(r.out.find(GetParam().notWarned), std::string::npos) << r.out;
    }
}

const char* kMild = "tracking may grow into the background";
const char* kSevere = "it matches the background, not only you";
const char* kNotSkin = "is far from any skin tone, light or dark: the box is not on skin";
const char* kMixed = "spread too far for one skin";

INSTANTIATE_TEST_SUITE_P(
    Cases, TltrainBoxOnTheRoom,
    testing::Values(
        BoxCase{"FaceSkin", {"148", "80", "24", "32"}, {}, nullptr},
        BoxCase{"GreyBlueWall", {"125", "100", "10", "20"}, {kNotSkin, kSevere}, kMild},
        BoxCase{"BlueShirt", {"155", "130", "12", "10"}, {kNotSkin, "10.7 %", kMild}, kSevere},
        BoxCase{"Hair", {"150", "62", "16", "3"}, {kNotSkin}, nullptr},
        BoxCase{"HalfFaceHalfWall", {"130", "80", "24", "32"}, {kMixed, "52.0 %", kSevere}, kMild},
        BoxCase{
            "WallAndBooks",
            {"250", "100", "40", "40"},
            {"the model takes only 47 % of the box: the box is not on one skin colour", kNotSkin},
            nullptr},
        BoxCase{"FruitAndTable", {"0", "200", "40", "40"}, {"66.3 %", kSevere}, kMild}),
    [](const testing::TestParamInfo<BoxCase>& i) { return i.param.name; });

// The preview: the tracked frame, the box's edge in green, and magenta
// over every pixel the model takes: the skin in the box and the skin-coloured
// patch in the corner, not the background.
TEST_F(Tltrain, PreviewShowsTheBoxAndWhatTheModelTakes) {
    Clip c;
    c.patch = true;
    const std::string clip = c.write(file("patch.y4m"));
    const tl::ProgramResult r =
        train(clip, {"-box", "20", "12", "24", "24", "-o", "p.tl", "-preview", "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    vliRGBImage png(0, 0);
    std::string why;
    ASSERT_EQ(vliPngFile::read(file("p.png").c_str(), png, why), 0) << why;
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.pixelCount, 64 * 48);
    const auto green = [&](int u, int v) {
        const vliRGBPixel p = png.getPixel(u, v);
        return p.getRed() == 0 && p.getGreen() == 255 && p.getBlue() == 0;
    };
    // Tinted: half the colour gone from green, red and blue lifted.
    const auto magenta = [&](int u, int v) {
        const vliRGBPixel p = png.getPixel(u, v);
        return 2 * p.getGreen() < std::min(p.getRed(), p.getBlue());
    };
    for (int k = 0; k < 24; ++k) {
        EXPECT_TRUE(green(20 + k, 12)) << k;
        EXPECT_TRUE(green(20 + k, 35)) << k;
        EXPECT_TRUE(green(20, 12 + k)) << k;
        EXPECT_TRUE(green(43, 12 + k)) << k;
    }
    struct Spot {
        const char* what;
        int u, v;
        bool taken;
    };
    for (const Spot& s : {Spot{"box", 30, 20, true}, Spot{"corner patch", 8, 40, true},
                          Spot{"background", 55, 5, false}, Spot{"background", 10, 20, false}}) {
        SCOPED_TRACE(s.what);
        EXPECT_FALSE(green(s.u, s.v));
        EXPECT_EQ(magenta(s.u, s.v), s.taken);
    }
}

// A frame of the evaluation set's scene with its head at `head` tracked
// pixels (0: nobody), as a 640 x 480 clip whose tracked picture it is; the
// head's centre and height into u, v, height.
std::string writeScene(double head, const std::string& path, double& u, double& v, double& height) {
    const int w = 320, h = 240;
    const std::string rgb = path + ".rgb";
    const tl::ProgramResult r =
        tl::runProgram("/usr/bin/python3",
                       {std::string(TL_SOURCE_DIR) + "/tessrak/face/tests/scene_frame.py", rgb,
                        std::to_string(head)},
                       "", 120);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream(r.out) >> u >> v >> height;
    std::ifstream in(rgb, std::ios::binary);
    std::vector<unsigned char> pixels(3 * w * h);
    in.read(reinterpret_cast<char*>(pixels.data()), pixels.size());
    std::vector<unsigned char> y(4 * w * h), cu(4 * w * h), cv(4 * w * h);
    for (int row = 0; row < 2 * h; ++row)
        for (int col = 0; col < 2 * w; ++col) {
            const unsigned char* p = &pixels[3 * ((row / 2) * w + col / 2)];
            const int i = row * 2 * w + col;
            vliPixel::rgbToYuv(p[0], p[1], p[2], y[i], cu[i], cv[i]);
        }
    return tl::writeY4m444(path, 2 * w, 2 * h, 10, y, cu, cv, 2);
}

// Without -box the detector finds the face and the box goes on its skin:
// between eyes and mouth, about a third of the head each way.
TEST_F(Tltrain, FitsOnTheDetectedFaceWithoutABox) {
    for (double head : {24.0, 50.0, 100.0}) {
        SCOPED_TRACE(head);
        double u = 0, v = 0, height = 0;
        const std::string clip = writeScene(head, file("face.y4m"), u, v, height);
        const tl::ProgramResult r = train(clip, {"-o", "face.tl", "-preview", "face.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t at = r.out.find("box on its skin ");
        ASSERT_EQ(r.out.rfind("tltrain: face at ", 0), 0u) << r.out;
        ASSERT_NE(at, std::string::npos) << r.out;
        std::istringstream is(r.out.substr(at + 16)), face(r.out.substr(17));
        int x = -1, y = -1, w = -1, h = -1, fx = -1, fy = -1, fw = -1, fh = -1;
        is >> x >> y >> w >> h;
        face >> fx >> fy >> fw >> fh;
        // The preview shows the face's box in yellow around the skin box.
        vliRGBImage png(0, 0);
        std::string why;
        ASSERT_EQ(vliPngFile::read(file("face.png").c_str(), png, why), 0) << why;
        const vliRGBPixel corner = png.getPixel(fx, fy), skin = png.getPixel(x, y);
        EXPECT_EQ(corner.getRed() + corner.getGreen() + corner.getBlue(), 255 + 255) << r.out;
        EXPECT_EQ(corner.getBlue(), 0);
        EXPECT_EQ(skin.getGreen(), 255);
        EXPECT_EQ(skin.getRed() + skin.getBlue(), 0);
        EXPECT_NEAR(x + 0.5 * w, u, 0.1 * height) << r.out;
        EXPECT_NEAR(y + 0.5 * h, v - 0.05 * height, 0.1 * height) << r.out;
        EXPECT_NEAR(w, std::max(7.0, 0.3 * height), 0.1 * height + 1) << r.out;
        EXPECT_EQ(r.out.find("not on skin"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("not on one skin colour"), std::string::npos) << r.out;
        readModel(file("face.tl"));
    }
}

// The same scene with nobody in it: a clear error that asks for the box.
TEST_F(Tltrain, AsksForABoxWhenNoFaceIsFound) {
    double u = 0, v = 0, height = 0;
    const std::string clip = writeScene(0, file("empty.y4m"), u, v, height);
    const tl::ProgramResult r = train(clip, {"-o", "empty.tl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tltrain: no face found in frame 0 of " + clip +
                         ": give a box on the bare skin of your face with -box X Y W H\n");
    EXPECT_FALSE(std::ifstream(file("empty.tl")).good());
}

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

class TltrainBadInput : public Tltrain, public testing::WithParamInterface<BadInput> {};

// Status 1, a message that says what is wrong, and an existing model file
// left exactly as it was.
TEST_P(TltrainBadInput, FailsCleanlyAndLeavesTheFileAlone) {
    Clip c;
    c.frames = 3;
    const std::string clip = c.write(file("three.y4m"));
    std::ofstream(file("model.tl")) << "old";
    std::vector<std::string> args = GetParam().args;
    const tl::ProgramResult r = train(clip, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    std::ifstream in(file("model.tl"));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "old");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TltrainBadInput,
    testing::Values(
        BadInput{"BoxOutsideTheFrame",
                 {"-box", "50", "10", "20", "20", "-o", "model.tl"},
                 "does not lie within the 64 x 48 frame"},
        BadInput{"NegativeCorner",
                 {"-box", "-1", "10", "20", "20", "-o", "model.tl"},
                 "does not lie within"},
        BadInput{"EmptyBox", {"-box", "10", "10", "0", "20", "-o", "model.tl"}, "box is empty"},
        // Corners and sizes whose sum does not fit an int.
        BadInput{"RightEdgePastTheLargestInt",
                 {"-box", "2147483647", "0", "1", "20", "-o", "model.tl"},
                 "does not lie within the 64 x 48 frame"},
        BadInput{"BottomEdgePastTheLargestInt",
                 {"-box", "0", "2147483647", "20", "1", "-o", "model.tl"},
                 "does not lie within the 64 x 48 frame"},
        BadInput{"LargestIntWide",
                 {"-box", "1", "1", "2147483647", "2147483647", "-o", "model.tl"},
                 "does not lie within the 64 x 48 frame"},
        BadInput{"BoxOnOneColourWithTooFewPixels",
                 {"-box", "0", "0", "4", "4", "-o", "model.tl"},
                 "too few pixels"},
        BadInput{"FramePastTheEnd",
                 {"-box", "20", "12", "24", "24", "-frame", "3", "-o", "model.tl"},
                 "frame 3 is past the end"},
        BadInput{"UnwritableOutput",
                 {"-box", "20", "12", "24", "24", "-o", "no/such/dir/model.tl"},
                 "could not write no/such/dir/model.tl"},
        // Without a box the detector looks for a face; this clip has none.
        BadInput{"NoBoxAndNoFace",
                 {"-o", "model.tl"},
                 "three.y4m: give a box on the bare skin of your face with -box X Y W H"},
        BadInput{
            "UnwritablePreview",
            {"-box", "20", "12", "24", "24", "-o", "model.tl", "-preview", "no/such/dir/p.png"},
            "could not write the preview no/such/dir/p.png: No such file or directory"}),
    [](const testing::TestParamInfo<BadInput>& i) { return i.param.name; });

// -h prints the usage and the option table to standard output, status 0;
// the table reads as defaults a user can take in (no empty flag group, no
// "not given" sentinel shown as a number).
TEST_F(Tltrain, HelpReadsWell) {
    const tl::ProgramResult r = tl::runProgram(kTltrain, {"-h"}, "", 60, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("usage: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[-{h}]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[-{}]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("-2147483648"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<W> = width (integer) [0]"), std::string::npos) << r.out;
}

// The last frame of a file is still a frame to fit on.
TEST_F(Tltrain, FitsOnTheLastFrameOfAFile) {
    Clip c;
    c.frames = 3;
    const std::string clip = c.write(file("three.y4m"));
    const tl::ProgramResult r =
        train(clip, {"-box", "20", "12", "24", "24", "-frame", "2", "-o", "last.tl"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The room scene: a box on the face of frame 0 gives the face's colour,
// and tralvik runs on the file with -adapt.
TEST_F(Tltrain, TrainsOnTheRoomSceneForTralvik) {
    const tl::ProgramResult r =
        train("demo:room", {"-box", "148", "80", "24", "32", "-o", "room.tl"});
    ASSERT_EQ(r.status, 0) << r.err;
    const TlFile model = readModel(file("room.tl"));
    // The scene's face: y 131, u 103.5, v 150.7 on average, lit from one side.
    EXPECT_NEAR(model.colorMean[0], 134, 6);
    EXPECT_NEAR(model.colorMean[1], 103.5, 1.5);
    EXPECT_NEAR(model.colorMean[2], 150.7, 1.5);
    const tl::ProgramResult t =
        tl::runProgram(kTralvik,
                       {"-video", "demo:room", "-nodpy", "-frames", "30", "-adapt", "-config",
                        "room.tl", "-record", "rec.jsonl"},
                       "", 60, dir.path());
    ASSERT_EQ(t.status, 0) << t.err;
    std::ifstream rec(file("rec.jsonl"));
    int lines = 0;
    for (std::string line; std::getline(rec, line);) ++lines;
    EXPECT_EQ(lines, 30);
}

}  // namespace
