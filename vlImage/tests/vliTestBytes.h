#pragma once
// Byte buffers for the image tests: pixel stores and raw files.
#include <cstddef>
#include <random>
#include <vector>

namespace vliTest {

using Bytes = std::vector<unsigned char>;

// n bytes from a fixed seed, so every run sees the same picture.
inline Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(byte(gen));
    return b;
}

}  // namespace vliTest
