#pragma once
// One camera's input by name: a record file when the name is an existing
// file or looks like a path (a '/' or ".json"), a live server (HOST or
// HOST:K) otherwise.
#include <memory>
#include <string>

#include "tl3d/PersonStream.h"

// The opened stream, or null with `why`. `silence`: seconds without frames
// that end a live stream.
std::unique_ptr<PersonStream> openPersonStream(const std::string& name, double silence,
                                               std::string& why);
