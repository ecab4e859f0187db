/*
 * Picks one face from a list in a single pass, then derives a small square from its box and keeps
 * it inside the picture.
 */
#include "tessrak/face/FaceSkin.h"

#include <algorithm>
#include <cmath>

const FaceBox* personFace(const FaceBox* faces, int count) {
    const FaceBox* best = nullptr;
    for (int k = 0; k < count; ++k) {
        const FaceBox& b = faces[k];
        if (!best || (b.cascade == best->cascade ? b.w * b.h > best->w * best->h
                                                 : b.cascade == FaceCascade::frontal))
            best = &b;
    }
    return best;
}

void faceSkinBox(const FaceBox& face, int width, int height, int box[4]) {
    const double head = face.w / 0.91;
    const double u = face.x + 0.5 * face.w, v = face.y + 0.57 * face.h;
    const int w = std::max(7, int(std::lround(0.3 * head)));
    const int h = w;
    // The inner max keeps clamp's upper bound from falling below its lower one, which is
    // undefined, when the picture is narrower than the square.
    box[0] = std::clamp(int(std::lround(u - 0.5 * w)), 0, std::max(0, width - w));
    box[1] = std::clamp(int(std::lround(v - 0.05 * head - 0.5 * h)), 0, std::max(0, height - h));
    box[2] = std::min(w, width);
    box[3] = std::min(h, height);
}
