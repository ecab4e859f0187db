#pragma once
// The buffer queue of a streaming V4L2 device, as far as taking frames from
// it goes. The camera source implements it with ioctls; the newest-frame
// rule below depends on nothing else, so it can be proved without a device.
class vlV4l2Io {
  public:
    virtual ~vlV4l2Io() = default;

    // Takes a filled buffer off the queue without waiting: 0 with its index
    // (and `damaged` set when the driver flagged the frame as corrupt),
    // EAGAIN when none is filled, another errno value on failure.
    virtual int dequeue(int& index, bool& damaged) = 0;
    // Gives buffer `index` back to the device: 0 or an errno value.
    virtual int enqueue(int index) = 0;
    // Waits until a buffer is filled: 0 when one is, ETIMEDOUT after
    // `timeoutMs`, another errno value on failure.
    virtual int wait(int timeoutMs) = 0;

    // The newest filled buffer: every older filled buffer and every damaged
    // one goes straight back to the device, so the caller always works on
    // the latest picture and the queue never runs dry. Waits when nothing is
    // filled yet. Returns 0 with `index`, or the errno value of the failing
    // step (ETIMEDOUT when no frame came within `timeoutMs`).
    static int takeNewest(vlV4l2Io& io, int timeoutMs, int& index);
};
