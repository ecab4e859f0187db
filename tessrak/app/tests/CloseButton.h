#pragma once
#include <string>

namespace tltest {

// Asks X window `id` (decimal) to close, as a window manager does when its
// close button is pressed. False when the display cannot be reached.
bool pressCloseButton(const std::string& id);

}  // namespace tltest
