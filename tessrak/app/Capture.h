#pragma once
// The capture as the server runs it, shared by the frame loop and grab mode.
#include <iosfwd>

// Starts the capture: input 1, zoom 2 (a 640 x 480 source gives 320 x 240
// frames), YUV, analog, 20 buffers.
void startCapture();

// Grab mode: one frame as a raw RGB picture on out, its size on standard
// error; the capture is closed afterwards. The program's exit status.
int grabOneFrame(std::ostream& out);
