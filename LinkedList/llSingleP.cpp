#include "LinkedList/llSingleP.h"

#include <cstdlib>
#include <iostream>
#include <string>

std::ostream& llSinglePReport::alert(const char* fn, const char* msg) {
    // One write, so that the line stays whole next to other output.
    std::string line = std::string("llSingleP<T>::") + fn + "(): ERROR: " + msg + "\n";
    std::cerr << line << std::flush;
    return std::cerr;
}

void llSinglePReport::error(const char* fn, const char* msg) {
    alert(fn, msg);
    std::abort();
}
