#pragma once
// An image-shaped array of State<T> with the list of the elements touched
// since the last clearing, so that clearing costs what was touched and not
// the image size.
//
// The hit list's nodes come from the class-wide pool of
// llSingleP<State<T>>, sized by init() to one node per element; an element
// is appended only when its state leaves 0, so the pool never runs out.

#include <cstdint>

#include "LinkedList/llSingleP.h"
#include "tessrak/tracker/State.h"

template <class T>
class StateImage {
  public:
    State<T>* array = nullptr;
    int pixelCount = 0;
    int width = 0;
    llSingleP<State<T>> hitList;
    State<T>* nbrs[8] = {};
    int nbrCount = 0;

    StateImage() = default;
    ~StateImage() {
        hitList.clear();
        delete[] array;
    }
    // Owns its elements, and the hit list points into them.
    StateImage(const StateImage&) = delete;
    StateImage& operator=(const StateImage&) = delete;

    // Sizes the image to w x h untouched elements.
    void init(int w, int h);
    // Resets exactly the elements of the hit list to state 0, then empties it.
    void clear();
    // The 8-neighbours of p, clockwise from the upper left, in nbrs[0 ..
    // nbrCount-1]; null when p is not an element of this image.
    State<T>** getNbr8(State<T>* p);
    // Marks the untouched neighbours of the element at hit-list position pos
    // with state 1 and appends them to the hit list, in getNbr8 order.
    void hitNeighbors(llPix pos);
    // Calls fn on every element's data in index order; 1 at the first
    // nonzero result, else 0.
    int applyfn(int (*fn)(T*));
};

template <class T>
void StateImage<T>::init(int w, int h) {
    // Give the nodes back first: a pool that grows below invalidates them.
    hitList.clear();
    delete[] array;
    width = w;
    pixelCount = w * h;
    array = new State<T>[pixelCount > 0 ? pixelCount : 0];
    nbrCount = 0;
    llSingleP<State<T>>::initClass(pixelCount);
}

template <class T>
void StateImage<T>::clear() {
    for (llPix p = hitList.first(); p; p = hitList.next(p)) hitList.item(p)->state = 0;
    hitList.clear();
}

template <class T>
State<T>** StateImage<T>::getNbr8(State<T>* p) {
    // Compared as addresses: p may point anywhere.
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const auto lo = reinterpret_cast<std::uintptr_t>(array);
    if (!array || a < lo) return nullptr;
    const std::uintptr_t offset = a - lo;
    if (offset % sizeof(State<T>) != 0) return nullptr;
    const std::uintptr_t index = offset / sizeof(State<T>);
    if (index >= static_cast<std::uintptr_t>(pixelCount)) return nullptr;

    const int i = static_cast<int>(index);
    const int w = width;
    // Clockwise from the upper left.
    enum { UL, U, UR, R, LR, LO, LL, L };
    const int candidate[8] = {i - w - 1, i - w, i - w + 1, i + 1,
                              i + w + 1, i + w, i + w - 1, i - 1};
    bool keep[8] = {true, true, true, true, true, true, true, true};
    if (i % w == 0) keep[UL] = keep[LL] = keep[L] = false;
    if (i % w == w - 1) keep[UR] = keep[R] = keep[LR] = false;
    if (i < w) keep[UL] = keep[U] = keep[UR] = false;
    if (i >= pixelCount - w) keep[LR] = keep[LO] = keep[LL] = false;

    nbrCount = 0;
    for (int k = 0; k < 8; ++k)
        if (keep[k]) nbrs[nbrCount++] = array + candidate[k];
    return nbrs;
}

template <class T>
void StateImage<T>::hitNeighbors(llPix pos) {
    if (!getNbr8(hitList.item(pos))) return;
    for (int k = 0; k < nbrCount; ++k) {
        State<T>* n = nbrs[k];
        if (n->state == 0) {
            n->state = 1;
            hitList.append(n);
        }
    }
}

template <class T>
int StateImage<T>::applyfn(int (*fn)(T*)) {
    for (int i = 0; i < pixelCount; ++i)
        if (fn(&array[i].data)) return 1;
    return 0;
}
