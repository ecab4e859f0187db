#pragma once
// Where and at what sizes a face detector looks, in the tracked picture's
// pixels.

struct FaceSearch {
    // Face sizes (box width) worth finding. The picture is enlarged so that
    // minFace reaches the cascade's own window (about 20-24 px), up to
    // maxEnlarge times.
    int minFace = 15;
    int maxFace = 0;  // 0: up to the picture's height
    double maxEnlarge = 2;
    // The region searched; w or h 0 for the whole picture.
    int x = 0, y = 0, w = 0, h = 0;
    // The profile cascade costs two more passes (it finds one side; the
    // mirrored picture gives the other).
    int profile = 1;
};
