/*
 * Keeps the slots through which the frames of a derived source's fill reach the caller. A slot is
 * free, held by the caller, or pending, that is, filled but not handed out; acquire takes the
 * pending slot or has produce fill a free one, and release and putBack end the hold. A successful
 * setZoom must come before start, because width_ and height_ are 0 until then and start sizes the
 * slots by them.
 */
#include "vlImage/vlFrameSource.h"

#include <algorithm>
#include <cmath>

namespace {
// Enough for any use; each slot of a 640 x 480 frame is 600 kB.
constexpr int kMaxSlots = 64;
}  // namespace

int vlFrameSource::setInput(int input, std::string& why) {
    if (input != 1) {
        why = name_ + " has a single input, number 1, not " + std::to_string(input);
        return 1;
    }
    input_ = input;
    return 0;
}

int vlFrameSource::setZoom(int zoom, std::string& why) {
    if (zoom < 1) {
        why = "the decimation must be at least 1, not " + std::to_string(zoom);
        return 1;
    }
    // Clearing the lowest bit makes the width even: 640 at zoom 3 gives 213, then 212.
    int w = (sourceWidth_ / zoom) & ~1;
    int h = sourceHeight_ / zoom;
    if (w < 2 || h < 1) {
        why = "decimation " + std::to_string(zoom) + " leaves no picture of " +
              std::to_string(sourceWidth_) + " x " + std::to_string(sourceHeight_);
        return 1;
    }
    if (heldCount_ > 0) {
        why = "the frame size cannot change while a frame is held";
        return 1;
    }
    // onZoom may read the new zoom and size, so they are set first and put back if it fails.
    const int oldZoom = zoom_, oldW = width_, oldH = height_;
    zoom_ = zoom;
    width_ = w;
    height_ = h;
    if (onZoom(why)) {
        zoom_ = oldZoom;
        width_ = oldW;
        height_ = oldH;
        return 1;
    }
    if (running_) {
        for (auto& s : slots_) s.assign(static_cast<size_t>(width_) * height_ * 2, 0);
        // A frame made ahead is made again at the new size.
        if (pending_ >= 0 && redo(slots_[pending_].data(), why) != Filled) return 1;
    }
    return 0;
}

int vlFrameSource::start(int nbuffers, std::string& why) {
    const int n = std::max(2, std::min(kMaxSlots, nbuffers));
    if (onStart(n, why)) return 1;
    slots_.assign(n, std::vector<unsigned char>(static_cast<size_t>(width_) * height_ * 2, 0));
    slotFrame_.assign(n, -1);
    slotTime_.assign(n, NAN);
    held_.assign(n, -1);
    heldFirst_ = heldCount_ = 0;
    pending_ = -1;
    ended_ = false;
    running_ = true;
    return 0;
}

int vlFrameSource::freeSlot() const {
    for (int s = 0; s < static_cast<int>(slots_.size()); ++s) {
        if (s == pending_) continue;
        bool held = false;
        for (int k = 0; k < heldCount_ && !held; ++k)
            held = held_[(heldFirst_ + k) % held_.size()] == s;
        if (!held) return s;
    }
    return -1;
}

// Fills `slot` with the source's next frame: 0 filled, 1 failed, 2 ended.
int vlFrameSource::produce(int slot, std::string& why) {
    // Defaults that fill may replace through numberFrame and stampFrame. If it numbers its frame
    // 5, produced_ becomes 6; on failure or end produced_ stays as it was.
    numbered_ = produced_;
    stamped_ = NAN;
    switch (fill(slots_[slot].data(), why)) {
        case Filled:
            slotFrame_[slot] = numbered_;
            slotTime_[slot] = stamped_;
            produced_ = numbered_ + 1;
            return 0;
        case Ended:
            ended_ = true;
            return 2;
        case Failed:
        default:
            return 1;
    }
}

int vlFrameSource::acquire(std::string& why) {
    why.clear();
    if (!running_) {
        why = "not started";
        return -1;
    }
    int slot = pending_;
    if (slot >= 0) {
        pending_ = -1;
    } else {
        // Checked only after pending_, since a frame can be put back after the end was found. An
        // empty why tells the end from a failure.
        if (ended_) return -1;
        slot = freeSlot();
        if (slot < 0) {
            why = "all " + std::to_string(slots_.size()) + " frames are held; free one first";
            return -1;
        }
        if (produce(slot, why) != 0) return -1;
    }
    // The newest goes behind the others: with 4 slots, heldFirst_ 3 and heldCount_ 2, the index is
    // 5 % 4 = 1.
    held_[(heldFirst_ + heldCount_) % held_.size()] = slot;
    ++heldCount_;
    frameNumber_ = slotFrame_[slot];
    frameTime_ = slotTime_[slot];
    return slot;
}

int vlFrameSource::release(std::string& why) {
    why.clear();
    if (heldCount_ == 0) return 0;
    heldFirst_ = (heldFirst_ + 1) % held_.size();
    --heldCount_;
    if (readsAhead() && pending_ < 0 && !ended_) {
        int slot = freeSlot();
        if (slot >= 0) {
            int r = produce(slot, why);
            // Reaching the end (2) is no failure: produce has set ended_, and release still
            // returns 0.
            if (r == 0) pending_ = slot;
            if (r == 1) return 1;
        }
    }
    return 0;
}

void vlFrameSource::putBack() {
    if (heldCount_ == 0) return;
    --heldCount_;
    // With heldCount_ already lowered, this index is the newest held entry. A slot made pending
    // keeps its number and time for the next acquire.
    int slot = held_[(heldFirst_ + heldCount_) % held_.size()];
    if (sequential() && pending_ < 0) pending_ = slot;
}
