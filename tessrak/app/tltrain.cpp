// tltrain: fits the flesh-colour model to a person's own skin from a box on
// one frame and writes the configuration file tralvik reads.
//
//   tltrain -video SOURCE [-box X Y W H] [-frame N] [-o FILE] [-preview FILE.png]
//
// The box is in the pixels of the frame tralvik tracks (after the capture's
// zoom 2: 320 x 240 for a 640 x 480 source). Without it the face detector
// finds the face and the box is put on its skin, with a line saying where.
// One summary line on standard
// output, then a warning line for each way the box looks unlike a face's
// skin. The preview shows the frame with the box and what the model takes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "Parse/Parse.h"
#include "tessrak/app/Capture.h"
#include "tessrak/app/TlFile.h"
#include "tessrak/app/TrainPreview.h"
#include "tessrak/face/FaceDetector.h"
#include "tessrak/face/FaceSkin.h"
#include "tessrak/tracker/FleshFit.h"
#include "vlImage/vlImage.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

struct Options {
    char* video = nullptr;
    // 0 0 0 0 until -box is given: no box has no width.
    int box[4] = {0, 0, 0, 0};
    int frame = 0;
    int help = 0;
    char* out = nullptr;
    char* preview = nullptr;
};

char defaultOut[] = "pelko.both.tl";

void declare(Options& o) {
    ParseRuleFlag('h', &o.help, 1, "print this help and exit", '-');
    ParseRuleTaggedArg("video", &o.video,
                       "frame source: demo, demo:room or demo3d:left|right (:WxH another size, "
                       "@FPS paced), a camera device or a video file",
                       "source", '-');
    ParseRuleTaggedArgInt("box", &o.box[0], "left column", "X", '-');
    ParseRuleTaggedArgInt("box", &o.box[1], "top row", "Y", '-');
    ParseRuleTaggedArgInt("box", &o.box[2], "width", "W", '-');
    ParseRuleTaggedArgInt("box", &o.box[3], "height", "H", '-');
    ParseRuleTaggedArgInt("frame", &o.frame, "frame of the source to fit on", "N", '-', 0, INT_MAX);
    ParseRuleTaggedArg("o", &o.out, "configuration file to write", "file", '-');
    ParseRuleTaggedArg("preview", &o.preview,
                       "PNG picture of the frame with the box and the pixels the model takes",
                       "file", '-');
}

int fail(const std::string& msg) {
    std::cerr << "tltrain: " << msg << std::endl;
    return 1;
}

// A box on the bare skin of the person's face, as the detector finds it.
int findFaceSkin(const vliYUVImageRef& frame, int box[4], FaceBox& face, int& found,
                 std::string& why) {
    FaceDetector detector;
    if (detector.load(FaceDetector::defaultFolder(), why)) return 1;
    FaceBox boxes[16];
    found = detector.detect(frame, FaceSearch(), boxes, 16);
    const FaceBox* best = personFace(boxes, found);
    if (!best) {
        why = "no face found";
        return 1;
    }
    face = *best;
    faceSkinBox(face, frame.width, frame.pixelCount / frame.width, box);
    return 0;
}

std::string boxText(const int* b) {
    return std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]) + " " +
           std::to_string(b[3]);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.out = defaultOut;
    declare(o);
    if (Parse::ParseCmdLine(argc, argv)) {
        Parse::Usage(argv[0], std::cerr);
        return 1;
    }
    if (o.help) {
        Parse::Usage(argv[0], std::cout);
        return 0;
    }
    if (!o.video || !*o.video) {
        Parse::Usage(argv[0], std::cerr);
        return fail("-video SOURCE is required");
    }
    const bool findFace = o.box[2] == 0 && o.box[3] == 0;
    if (!*o.out) return fail("-o needs a file name");

    vlImage::setSource(o.video);
    startCapture();
    // Frames before the one asked for; a file that ends first says how long
    // it is.
    vliYUVImageRef frame;
    for (int k = 0; k < o.frame; ++k) {
        vlImage::grab(frame);
        vlImage::free();
        if (vlImage::atEnd()) {
            vlImage::close();
            return fail("frame " + std::to_string(o.frame) + " is past the end of " + o.video +
                        " (it has " + std::to_string(k + 1) + " frames)");
        }
    }
    vlImage::grab(frame);

    std::string why;
    FaceBox face;
    int faces = 0;
    if (findFace && findFaceSkin(frame, o.box, face, faces, why)) {
        vlImage::free();
        vlImage::close();
        return fail(why + " in frame " + std::to_string(o.frame) + " of " + o.video +
                    ": give a box on the bare skin of your face with -box X Y W H");
    }
    FleshFit fit;
    const int failed = fit.fit(frame, o.box[0], o.box[1], o.box[2], o.box[3], why);
    TrainPreview preview;
    if (!failed && o.preview) {
        preview.paint(frame, fit);
        if (findFace) preview.outline(face.x, face.y, face.w, face.h, vliRGBPixel(255, 255, 0));
        preview.outline(o.box[0], o.box[1], o.box[2], o.box[3], vliRGBPixel(0, 255, 0));
    }
    vlImage::free();
    vlImage::close();
    if (failed) return fail("box " + boxText(o.box) + ": " + why);
    // Before the model file, so that a preview that cannot be written leaves
    // the old model as it was.
    if (o.preview && preview.write(o.preview, why))
        return fail("could not write the preview " + why);

    TlFile file;
    char here[] = ".";
    file.pathname = here;
    file.setModel(fit.mean, fit.invCovariance);
    if (file.check(why)) return fail("the fitted model is unusable: " + why);
    if (file.print(o.out)) return fail(std::string("could not write ") + o.out);

    char line[512];
    if (findFace) {
        const int f[4] = {face.x, face.y, face.w, face.h};
        std::cout << "tltrain: face at " << boxText(f) << " ("
                  << (face.cascade == FaceCascade::frontal ? "frontal" : "profile") << ", " << faces
                  << (faces == 1 ? " face" : " faces") << " found); box on its skin "
                  << boxText(o.box) << std::endl;
    }
    fit.describe(line, sizeof line);
    std::cout << "tltrain: " << line << "; wrote " << o.out << std::endl;
    for (const std::string& w : fit.warnings()) std::cout << "tltrain: warning: " << w << std::endl;
    return 0;
}
