#pragma once
// The room's clutter (-adapt): the regions of skin colour an initialisation
// did not take as head or hands (a fruit bowl, a wooden board, a box),
// remembered in blocks of the frame until the next initialisation. A tracked
// part keeps no pixels on them, so a hand that passes over the fruit bowl on
// its way out of view is lost with the hand instead of staying on the fruit,
// and a region lying mostly on them is not taken up as a part.
//
// Storage is sized by size(); nothing else allocates.
#include <memory>

#include "DivozAdor/qmReal"
#include "LinkedList/llSingleP.h"

class Blob;
struct Coords;
struct PartRegion;

class ClutterMap {
  public:
    // Blocks for frames of w x h pixels, all free.
    void size(int w, int h);

    // After an initialisation: the candidate regions blobs[list[0 ..
    // count - 1]] not among seedOf become clutter; under a part, clutter
    // stays; where no skin colour shows any more, it has gone.
    void note(const Blob* blobs, const int* list, int count, const int seedOf[3]);

    // Share of a part's or a search region's pixels on the clutter.
    real share(Blob& b) const;
    real share(PartRegion& r) const;

    // Takes a part's pixels off the clutter: 1 when any were taken.
    int drop(Blob& b) const;
    // Takes a search region's pixels off the clutter and measures it anew:
    // a hand that comes back across the fruit bowl is the region's rest.
    void drop(PartRegion& r) const;

  private:
    int blockOf(const Coords& c) const;
    int on(const Coords& c) const;
    template <class T, class CoordsOf>
    real shareOf(const llSingleP<T>& list, CoordsOf coordsOf) const;
    template <class T, class CoordsOf>
    int dropOf(llSingleP<T>& list, CoordsOf coordsOf) const;

    // Per block: 1 clutter, 2 next to clutter, 0 free.
    std::unique_ptr<unsigned char[]> clutter_;
    std::unique_ptr<unsigned char[]> seen_;
    int width_ = 0;
    int count_ = 0;
};
