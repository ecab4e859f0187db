#pragma once
// The room's hand colours (-adapt): each hand's chroma relative to the
// head's, learnt on tracked frames. It tells the hands apart after a contact
// too long for their motion to say which is which (hands that cross while
// touching).
#include "DivozAdor/qmReal"

class Blob;
class vliYUVImageRef;

class HandColours {
  public:
    // After a tracked frame with parts[0 .. 2] = head, left and right hand,
    // each holding pixels: the hands' colours move towards this frame's.
    void note(Blob* const parts[3], const vliYUVImageRef& image);
    // 1 when the regions taken as left and right hand have each other's
    // remembered colours, the hands' colours being known and apart.
    int swapped(Blob& head, Blob& left, Blob& right, const vliYUVImageRef& image) const;
    // Tracking starts afresh: nothing known.
    void forget() { known_ = 0; }

  private:
    // Squared distance of a chroma relative to the head's from hand's.
    real miss(int hand, real ru, real rv) const;
    static void chromaOf(Blob& b, const vliYUVImageRef& image, real c[2]);

    real chroma_[3][2] = {};
    int known_ = 0;
};
