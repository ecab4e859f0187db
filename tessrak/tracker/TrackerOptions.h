#pragma once
// The tracker's options for one frame, read once from the class-wide
// switches the command line sets (BlobMan::partialMode, roomMode, subpixel),
// so a switch changed between frames takes effect on a frame boundary.
struct TrackerOptions {
    // Each part on its own (-partial).
    int partial = 0;
    // A person in a cluttered room (-adapt): the room's rules apply.
    int room = 0;
    // Parts measured on every pixel of their region (-subpixel).
    int subpixel = 0;

    // The switches as they are now.
    static TrackerOptions current();
};

// The values of BlobMan::mode: the state carried from frame to frame.
namespace TrackerMode {
// Find the person on the next frame.
constexpr int Initialise = 0;
// Follow the parts from the last frame.
constexpr int Track = 1;
// Find the person afresh on every frame (-init).
constexpr int InitialiseEveryFrame = 2;
}  // namespace TrackerMode
