#pragma once

// One link of an llSingleP<T> list. Nodes live in the class-wide pool of
// their list type and are never allocated one by one.
template <class T>
struct llSinglePNode {
    llSinglePNode* next = nullptr;
    T* item = nullptr;
};
