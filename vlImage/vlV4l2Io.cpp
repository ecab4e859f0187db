/*
 * Empties the device's queue without blocking while keeping a single filled buffer, and waits only
 * when it holds none.
 */
#include "vlImage/vlV4l2Io.h"

#include <cerrno>

int vlV4l2Io::takeNewest(vlV4l2Io& io, int timeoutMs, int& index) {
    int newest = -1;
    for (;;) {
        int i = -1;
        bool damaged = false;
        int r = io.dequeue(i, damaged);
        if (r == 0) {
            if (damaged) {
                if ((r = io.enqueue(i)) != 0) return r;
                continue;
            }
            if (newest >= 0 && (r = io.enqueue(newest)) != 0) return r;
            newest = i;
            continue;
        }
        if (r != EAGAIN) {
            // A failure hands out no index, so the held buffer goes back first; the error that
            // stopped the loop is still the one returned.
            if (newest >= 0) io.enqueue(newest);
            return r;
        }
        // The queue is drained.
        if (newest >= 0) {
            index = newest;
            return 0;
        }
        if ((r = io.wait(timeoutMs)) != 0) return r;
    }
}
