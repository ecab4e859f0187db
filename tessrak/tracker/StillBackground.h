#pragma once
// The room as it stands still behind the person, learnt from the frames of a
// fixed camera: a wooden wall, a brick, a fruit bowl of the skin's colour is
// flesh to the colour model, but it never moves. Where a pixel pair has
// shown the same colour for `settleFrames` frames outside the person, that
// colour is the room's there; a pair that shows the room's colour again is
// no flesh to the tracker (it sees mask()'s copy, where it is painted a
// colour no skin has). A hand before the wall differs from the wall and
// stays; the wall a hand uncovers is known at once.
//
// The person is never learnt: the tracked parts' ellipses and the detected
// face are kept out of the learning, and the face is never painted out, so
// that a person who stood still while nobody was tracked is taken up again
// once the detector finds the face. The room follows slow changes of light
// where it shows; after a jump of light it is learnt anew.
//
// Storage is sized on the first frame of a size; nothing else allocates.
#include <memory>

#include "DivozAdor/qmReal"
#include "vlImage/vliYUVImageRef.h"

class BlobMan;

class StillBackground {
  public:
    // The copy of image with the room painted out, the tracked parts of bm
    // and its face kept out of the learning; valid until the next call.
    vliYUVImageRef& mask(const vliYUVImageRef& image, BlobMan& bm);
    // Learns from a frame nobody is tracked in.
    void watch(const vliYUVImageRef& image);
    // Forgets the room (another camera, a moved one).
    void forget();

    // Share of the last frame's pixel pairs taken for the room, in all and
    // in the box of w x h pixels at (x, y): a face that is mostly the room
    // has not moved for settleFrames frames while nobody was tracked there,
    // a photograph rather than a person.
    real roomShare() const { return pairs_ ? real(masked_) / real(pairs_) : 0; }
    real roomShare(int x, int y, int w, int h) const;
    // Share of the pixel pairs of the box that changed within the last
    // `frames` frames: what moves about a face, the person's hands, the
    // sign of a person rather than a picture.
    real movedShare(int x, int y, int w, int h, int frames) const;

    // Frames a pair must stay the same to be the room's (at most 255).
    static int settleFrames;
    // Largest difference from the room's colour, in code values, of luma and
    // of chroma, of a pair that shows the room.
    static int lumaTolerance;
    static int chromaTolerance;
    // How much larger than a part's spread, in standard deviations, and than
    // the face's box, the person is kept out of the learning.
    static real keepSds;
    static real keepFace;

  private:
    void size(int w, int h);
    // size() when the frame's size is not the one the storage has.
    void sizeFor(const vliYUVImageRef& image);
    // fn(p) for each pair p with a pixel in the box (x0, y0) to (x1, y1),
    // inclusive, cut to the frame.
    template <class Fn>
    void forPairs(int x0, int y0, int x1, int y1, Fn fn) const;
    // The share of the pixels of a box of w x h at (x, y), every step-th
    // of a row, whose pair p passes test(p).
    template <class Test>
    real shareOf(int x, int y, int w, int h, int step, Test test) const;
    void clearKeep();
    void keepBox(real u0, real v0, real u1, real v1, unsigned char what);
    void keepPerson(BlobMan& bm);
    // One frame through the model; out (may be null) gets the masked copy.
    void see(const vliYUVImageRef& image, unsigned char* out);

    int width_ = 0, height_ = 0;
    int pairs_ = 0;
    int masked_ = 0;
    // Per pair, in the frame's byte order (U, Y, V, Y): the room's colour
    // (in 16ths of a code value, to follow light a little at a time) and the
    // colour it is settling to; how many frames it has settled; whether the
    // room is known; what the person keeps (1 its learning, 2 also its
    // masking: the face); whether it showed the room on the last frame.
    std::unique_ptr<unsigned short[]> room_;
    std::unique_ptr<unsigned char[]> settling_;
    std::unique_ptr<unsigned char[]> settled_;
    std::unique_ptr<unsigned char[]> known_;
    std::unique_ptr<unsigned char[]> keep_;
    std::unique_ptr<unsigned char[]> shown_;
    // Frames since the pair last changed (at most 255).
    std::unique_ptr<unsigned char[]> quiet_;
    std::unique_ptr<unsigned char[]> copy_;
    vliYUVImageRef maskedImage_;
};
