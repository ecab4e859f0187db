#pragma once
// One element of a state image: a small reach state followed by the data.
//
// States: 0 untouched since the last clearing, 1 touched (queued or
// rejected), 3 accepted cell (region growing).

#include <cstdint>

template <class T>
class State {
  public:
    std::int32_t state;
    T data;

    State() : state(0), data() {}
};
