/*
 * Replaces the global operator new and delete so that heap use can be measured. The forms of new
 * here end in two helpers that raise a process-wide and a per-thread count, then take memory from
 * the C heap. The counts only grow; a scope subtracts its starting value.
 */
#include "testsupport/AllocCount.h"

#include <cstdlib>
#include <new>

namespace tl {
std::atomic<std::size_t>& AllocCount::counter() {
    // Local to the function, so it is ready even if another file's static initialiser allocates
    // first.
    static std::atomic<std::size_t> n{0};
    return n;
}
std::size_t& AllocCount::threadCounter() {
    thread_local std::size_t n = 0;
    return n;
}
}  // namespace tl

namespace {
void* counted(std::size_t size) {
    tl::AllocCount::counter().fetch_add(1, std::memory_order_relaxed);
    tl::AllocCount::threadCounter()++;
    // malloc(0) may return null, which would pass for a failure, so zero asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* countedAligned(std::size_t size, std::align_val_t al) {
    tl::AllocCount::counter().fetch_add(1, std::memory_order_relaxed);
    tl::AllocCount::threadCounter()++;
    std::size_t a = static_cast<std::size_t>(al);
    // Rounded up to a multiple of the alignment for aligned_alloc: 70 bytes at 32 become 96.
    std::size_t n = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, n ? n : a)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, std::align_val_t al) { return countedAligned(size, al); }
void* operator new[](std::size_t size, std::align_val_t al) { return countedAligned(size, al); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would terminate the program; the failed attempt
    // stays counted.
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
// free() takes memory from malloc and aligned_alloc alike, so size and alignment go unused.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
