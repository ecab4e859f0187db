#pragma once
// Runs a FaceDetector on a thread of its own, so that the frame loop never
// waits for it.
//
// The loop offers a frame when the worker is idle: offer() copies the luma
// into a buffer sized at start() and returns at once; when the worker is
// still busy it takes nothing and says so. A later frame picks the result up
// with take(), tagged with the number of the frame it was found on. Neither
// call waits for the detector or allocates; the detector's own allocations
// happen on the worker's thread, and OpenCV is kept to that one thread
// (cv::setNumThreads, for the whole process).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessrak/face/FaceDetector.h"

class vliYUVImageRef;

struct FaceResult {
    static constexpr int maxFaces = 8;
    // The frame the faces were found on, as offer() was told.
    long frame = -1;
    // The region searched (w, h 0: the whole picture).
    FaceSearch search;
    int count = 0;
    FaceBox faces[maxFaces];
    // Time the detector took, milliseconds.
    double ms = 0;
    // 0 for a frame offered for the caller's Work instead of a detection.
    int detected = 1;
};

class FaceWorker {
  public:
    FaceWorker() = default;
    ~FaceWorker();
    FaceWorker(const FaceWorker&) = delete;
    FaceWorker& operator=(const FaceWorker&) = delete;

    // Other work that must not hold up the loop either (fitting a colour
    // model to a face found), run on the worker's thread instead of a
    // detection for a frame offered with detect 0: it gets the whole frame,
    // and finishes before take() can hand the job's result over, so that
    // whatever it writes is the taker's to read once take() returns. Set
    // before start().
    using Work = std::function<void(const vliYUVImageRef& frame)>;
    void setWork(Work w) { work = std::move(w); }

    // Loads the cascades from folder, sizes the buffer for pictures of up to
    // width x height and starts the thread. 0 on success; 1 with `why`.
    int start(const std::string& folder, int width, int height, std::string& why);
    // Ends the thread, after the detection under way if any. Safe to call
    // twice; the destructor calls it.
    void stop();

    // Hands the picture's luma to the worker when it is idle: 1 when taken,
    // 0 when busy, not started, holding an untaken result, or the picture is
    // larger than start() allowed. With wait, the lock is waited for rather
    // than tried (the worker holds it only to switch states), so that an idle
    // worker always takes a file's frame, however busy the machine.
    // With detect 0 the worker runs the Work on a copy of the whole frame
    // instead (0 when there is none).
    int offer(const vliYUVImageRef& image, long frame, const FaceSearch& search, int wait = 0,
              int detect = 1);
    // 1 with result filled when a detection has finished since the last
    // take(); the worker is idle again afterwards. With wait, a detection
    // under way is waited for: for sources that are not live (a file), whose
    // next frame may as well wait, so that a run does not depend on the
    // machine's speed.
    int take(FaceResult& result, int wait = 0);
    // 1 from an accepted offer() until its result is taken.
    int busy() const;

    // How much nicer than the caller the worker's thread runs.
    static int niceness;

  private:
    enum class State { idle, working, done, stopping };
    void run();

    FaceDetector detector;
    std::vector<unsigned char> luma;
    // The whole frame (UYVY), for the Work.
    std::vector<unsigned char> whole;
    Work work;
    int capacity = 0;
    int width = 0, height = 0;
    long frame = -1;
    FaceSearch search;
    int detect = 1;
    FaceResult result;

    mutable std::mutex lock;
    std::condition_variable wake;
    State state = State::idle;
    std::thread thread;
};
