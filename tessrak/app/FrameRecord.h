#pragma once
// Filling the published record after a frame has been processed.
class BlobMan;
class Person;

// A frame has a result when it was processed, the manager is not back in
// initialisation mode and processing reported success. Such a frame gets the
// three parts' picture-coordinate vectors; any other frame keeps frame
// number, time and person flag but marks the three parts invalid.
// `processed` is 0 when processing is off: parts that were never grown are
// then never asked for, whatever the manager's mode. With the manager's
// partialMode each part is valid on its own (BlobMan::partValid) and the
// frame has a result when any part has. Every frame also gets the parts'
// confidence. Returns 1 for a frame with a result, else 0.
int fillFrameRecord(Person& person, BlobMan& blobMan, int processed, int processStatus,
                    long frameCount, long timeSec, long timeUsec);
