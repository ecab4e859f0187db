#pragma once
// Filling the published record from a frame's result.
class BlobMan;
class Person;
struct FrameResult;

// A frame has a result when it was processed, the manager is not back in
// initialisation mode and processing reported success (FrameResult::
// hasResult). Such a frame gets the three parts' picture-coordinate vectors
// from the manager; any other frame keeps frame number and time, marks the
// three parts invalid and reports nobody (personExists 0). A frame that was not processed
// (-noproc) never asks the manager for parts it never grew. With -partial
// each part is valid on its own and the frame has a result when any part
// has. Every frame also gets the parts' confidence. Returns 1 for a frame
// with a result, else 0.
int fillFrameRecord(Person& person, BlobMan& blobMan, const FrameResult& result, long frameCount,
                    long timeSec, long timeUsec);
