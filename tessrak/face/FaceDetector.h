#pragma once
// Finds faces in a picture's luma with the Haar cascades of Debian's
// opencv-data: the frontal face and the profile face (both sides, the second
// in the mirrored picture).
//
// The cascades find faces from their own window size up (24 px frontal,
// 20 px profile); smaller faces are found by enlarging the searched region
// first, so that a 15 px head at the tracked size is still found. Boxes are
// returned in the tracked picture's pixels; a profile box that overlaps a
// frontal one is the same face and is dropped.
//
// Cost: one call on a whole 320 x 240 picture takes milliseconds to tens of
// milliseconds, so the frame loop runs it on FaceWorker's thread. All
// scratch is kept in the object; after the first calls at a given size it
// is reused.
#include <memory>
#include <string>

#include "tessrak/face/FaceBox.h"
#include "tessrak/face/FaceSearch.h"

class vliYUVImageRef;

class FaceDetector {
  public:
    FaceDetector();
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // The folder of the cascades: $TL_FACE_CASCADES when set, otherwise
    // where opencv-data installs them.
    static std::string defaultFolder();
    static const char* frontalFile;
    static const char* profileFile;

    // Loads both cascades from folder. 0 on success; 1 with `why` naming the
    // file and the package when one is missing or unreadable.
    int load(const std::string& folder, std::string& why);
    int loaded() const;

    // Finds faces in the luma plane (width x height bytes, rows of `stride`
    // bytes) within search. Writes at most capacity boxes, surest first
    // (frontal before profile, then by neighbours), and returns how many it
    // wrote. 0 before load().
    int detect(const unsigned char* luma, int width, int height, int stride,
               const FaceSearch& search, FaceBox* boxes, int capacity);
    // The same on the luma of a UYVY picture.
    int detect(const vliYUVImageRef& image, const FaceSearch& search, FaceBox* boxes, int capacity);

  private:
    struct Work;
    std::unique_ptr<Work> work;
};
