#pragma once
// A supplier of UYVY frames behind vlImage's capture: a V4L2 camera, a video
// file or the demo scene. The source owns a ring of frame slots; a frame
// handed out stays in its slot, untouched, until it is released, and frames
// are released oldest first.
//
// Operations that can fail return 0 on success and 1 on failure with the
// reason in `why`; the caller (vlImage) turns that into its error path.
#include <cmath>
#include <string>
#include <vector>

class vlFrameSource {
  public:
    vlFrameSource(const vlFrameSource&) = delete;
    vlFrameSource& operator=(const vlFrameSource&) = delete;
    virtual ~vlFrameSource() = default;

    const std::string& getName() const { return name_; }
    // Frame size as delivered by the source, before decimation.
    int getSourceWidth() const { return sourceWidth_; }
    int getSourceHeight() const { return sourceHeight_; }
    // Frame size handed out: the source size divided by the zoom, the width
    // rounded down to even so that every row holds whole UYVY pairs.
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getZoom() const { return zoom_; }
    int getInput() const { return input_; }
    int getSlotCount() const { return static_cast<int>(slots_.size()); }

    // Selects the input; sources with a single input accept only 1.
    virtual int setInput(int input, std::string& why);
    // Keeps every zoom-th pixel of every zoom-th row. Refused while a frame is
    // held, since the slots change size.
    int setZoom(int zoom, std::string& why);
    // Sizes the ring for `nbuffers` frames and starts delivery.
    int start(int nbuffers, std::string& why);
    bool running() const { return running_; }

    // The next frame (a file or the demo) or the newest one (a camera): its
    // slot index, or -1. At the end of a file -1 with `why` empty.
    int acquire(std::string& why);
    const unsigned char* slotData(int slot) const { return slots_[slot].data(); }
    // Gives back the oldest frame held. A file decodes its next frame here,
    // so that atEnd() knows when the last one has been handed out.
    int release(std::string& why);
    // Gives back the newest frame held so that the next acquire hands out
    // the same frame again (a live camera simply moves on).
    void putBack();
    int heldCount() const { return heldCount_; }
    // 1 once a file's last frame has been handed out and given back.
    int atEnd() const { return ended_ && pending_ < 0; }
    // Number of the newest frame handed out: 0 for the first frame of the
    // source, counting every frame the source produced.
    long getFrameNumber() const { return frameNumber_; }
    // The source's own time of that frame in seconds: a file's presentation
    // time, the unpaced demo's frame number over its rate; NaN for sources
    // whose frames come in real time (a camera, a paced demo).
    double getFrameTime() const { return frameTime_; }
    // Frames the source will deliver in all: known for a file that tells
    // (its count, or its duration at its frame rate); -1 otherwise.
    virtual long getFrameCount() const { return -1; }
    // What the source has to say about how it ended, such as a file whose
    // last frame is incomplete; empty when there is nothing to say.
    const std::string& getEndNote() const { return endNote_; }

  protected:
    enum Fill { Filled, Failed, Ended };

    explicit vlFrameSource(std::string name) : name_(std::move(name)) {}
    void setSourceSize(int w, int h) {
        sourceWidth_ = w;
        sourceHeight_ = h;
    }
    void setInputNumber(int in) { input_ = in; }
    void setEndNote(std::string note) { endNote_ = std::move(note); }
    // Hooks of each kind of source.
    virtual int onZoom(std::string& /*why*/) { return 0; }
    virtual int onStart(int /*nbuffers*/, std::string& /*why*/) { return 0; }
    // Writes the next frame into `uyvy` (getWidth() * getHeight() * 2 bytes).
    virtual Fill fill(unsigned char* uyvy, std::string& why) = 0;
    // Writes the frame last written by fill() again, at the current size.
    virtual Fill redo(unsigned char* uyvy, std::string& why) = 0;
    // Number the next frame produced will carry: one more than the last,
    // unless fill() numbers its frame itself (a live source that skips).
    long nextFrameNumber() const { return produced_; }
    void numberFrame(long n) { numbered_ = n; }
    // fill() gives the frame's own time here (seconds); unset, it is NaN.
    void stampFrame(double seconds) { stamped_ = seconds; }
    // Sequential sources (files, the demo) keep a put-back frame for the
    // next acquire; a camera drops it.
    virtual bool sequential() const { return true; }
    // Files decode their next frame as soon as one is released.
    virtual bool readsAhead() const { return false; }

  private:
    int freeSlot() const;
    int produce(int slot, std::string& why);

    std::string name_;
    int sourceWidth_ = 0, sourceHeight_ = 0;
    int width_ = 0, height_ = 0;
    int zoom_ = 1;
    int input_ = 1;
    bool running_ = false;

    std::vector<std::vector<unsigned char>> slots_;
    std::vector<long> slotFrame_;   // frame number in each slot
    std::vector<double> slotTime_;  // and its own time
    std::vector<int> held_;         // slots handed out, oldest first (ring)
    int heldFirst_ = 0, heldCount_ = 0;
    int pending_ = -1;  // a slot filled but not yet handed out
    bool ended_ = false;
    long produced_ = 0;  // number of the next frame to produce
    long numbered_ = 0;  // number of the frame being produced
    long frameNumber_ = -1;
    double stamped_ = NAN;  // time of the frame being produced
    double frameTime_ = NAN;
    std::string endNote_;
};
