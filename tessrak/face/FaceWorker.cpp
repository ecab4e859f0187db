#include "tessrak/face/FaceWorker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <opencv2/core/utility.hpp>

#include "vlImage/vliYUVImageRef.h"

int FaceWorker::niceness = 10;

FaceWorker::~FaceWorker() { stop(); }

int FaceWorker::start(const std::string& folder, int w, int h, std::string& why) {
    if (thread.joinable()) {
        why = "the face detector is already running";
        return 1;
    }
    if (w <= 0 || h <= 0) {
        why = "the face detector needs a picture size";
        return 1;
    }
    if (detector.load(folder, why)) return 1;
    // One thread for the detector: OpenCV would otherwise spread each call
    // over every core and take the frame loop's.
    cv::setNumThreads(1);
    capacity = w * h;
    luma.assign(capacity, 0);
    // Whole pairs of pixels, as a frame's store holds them.
    if (work) whole.assign(2 * std::size_t(capacity) + 4, 0);
    state = State::idle;
    thread = std::thread(&FaceWorker::run, this);
    return 0;
}

void FaceWorker::stop() {
    {
        std::lock_guard<std::mutex> g(lock);
        if (!thread.joinable()) return;
        state = State::stopping;
    }
    wake.notify_all();
    thread.join();
}

int FaceWorker::offer(const vliYUVImageRef& image, long frameNumber, const FaceSearch& where,
                      int wait, int detectFaces) {
    // try_lock: the worker holds the lock only to switch states, but a live
    // loop must never queue behind it.
    std::unique_lock<std::mutex> g(lock, std::defer_lock);
    if (wait)
        g.lock();
    else
        g.try_lock();
    if (!g.owns_lock() || state != State::idle || !thread.joinable()) return 0;
    int w = image.getWidth(), h = image.getHeight();
    if (w <= 0 || h <= 0 || w * h > capacity || !image.data || (!detectFaces && !work)) return 0;
    // The worker reads the buffers only in `working`, so they are ours here;
    // each job has the copy it reads.
    if (detectFaces)
        for (int i = 0; i < w * h; i++) luma[i] = image.getY(i);
    else
        std::memcpy(whole.data(), image.data, 2 * std::size_t((w * h + 1) / 2 * 2));
    width = w;
    height = h;
    frame = frameNumber;
    search = where;
    detect = detectFaces;
    state = State::working;
    g.unlock();
    wake.notify_all();
    return 1;
}

int FaceWorker::take(FaceResult& out, int wait) {
    std::unique_lock<std::mutex> g(lock, std::defer_lock);
    if (wait) {
        g.lock();
        wake.wait(g, [this] { return state != State::working; });
    } else if (!g.try_lock()) {
        return 0;
    }
    if (state != State::done) return 0;
    out = result;
    state = State::idle;
    return 1;
}

int FaceWorker::busy() const {
    std::lock_guard<std::mutex> g(lock);
    return state == State::working || state == State::done;
}

void FaceWorker::run() {
    // Below the frame loop: on a busy machine the detector's answer may come
    // a frame later, the loop's frame may not. Raising one's own nice value
    // needs no privilege; a refusal leaves it as it was.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, id_t(tid), getpriority(PRIO_PROCESS, id_t(tid)) + niceness);
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
        wake.wait(g, [this] { return state == State::working || state == State::stopping; });
        if (state == State::stopping) return;
        g.unlock();
        auto t0 = std::chrono::steady_clock::now();
        FaceResult r;
        r.frame = frame;
        r.search = search;
        r.detected = detect;
        if (detect) {
            r.count = detector.detect(luma.data(), width, height, width, search, r.faces,
                                      FaceResult::maxFaces);
        } else {
            vliYUVImageRef f(width, height, whole.data());
            work(f);
        }
        r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                   .count();
        g.lock();
        result = r;
        // A stop() that came while detecting wins.
        if (state == State::stopping) return;
        state = State::done;
        wake.notify_all();
    }
}
