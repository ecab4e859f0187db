#pragma once
// What the server and the trainer take from a detector's faces: which face
// is the person's, and the box of bare skin on it that the flesh model is
// fitted to.
#include "tessrak/face/FaceBox.h"

// The person's face among count boxes: frontal faces before profiles (the
// profile cascade errs far more often), then the largest (the person near
// the camera rather than a picture or a passer-by further back). Null when
// count is 0.
const FaceBox* personFace(const FaceBox* faces, int count);

// The bare skin between eyes and mouth, cheek to cheek, as (x, y, w, h)
// within a width x height picture. Measured on rendered faces: the head is
// 1.1 box widths tall with its centre 0.57 of the box down; the skin box is
// 0.3 of the head each way, a little above its centre, and at least 7 x 7
// so that a small face still gives its 20 pixels once the eyes drop out.
void faceSkinBox(const FaceBox& face, int width, int height, int box[4]);
