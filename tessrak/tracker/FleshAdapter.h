#pragma once
// Lets the flesh-colour model follow the light: after each frame tracked with
// all three parts and no collision (under BlobMan::partialMode, also with a
// hand away while the head is published: each part there, less its
// remembered place against the pool, stands for the parts' pooled colour),
// the model follows the light's gain and
// the white balance's shift that the parts' pooled mean colour shows against
// a reference frame (exponential forgetting at `rate`). Light scales luma and
// chroma about black, so the mean and the spread scale with the gain, and
// the white balance shifts chroma; a model trained on the face stays centred
// on the face while all skin moves alike.
//
// While the parts are not all tracked (after a collision, with a hand out of
// view), the whole frame's change of light and white balance since tracking
// was lost moves the model instead: the room is still, so its colours
// change only with the light.
//
// Guards keep it from drifting onto background. A part that slides onto a
// wooden board changes colour alone: each part's chroma relative to the
// parts' pooled mean is remembered (from the first tracked frame after an
// initialisation, then slowly updated), and a frame in which one part leaves
// its remembered chroma by more than `partChroma` code values, or whose
// pooled mean disagrees with the current model, is refused. The chroma
// test is in code values rather than the model's spread because a model
// widened to take the hands' shading would let a board pass. The mean moves
// by at most `maxStep` standard deviations a frame and `maxDrift` from the
// start model, and after `fallbackFrames` frames without an accepted frame
// the start model comes back.
//
// The model changes at most once a frame, and only on an accepted frame or at
// a fall-back, always through BlobMan::setFleshStats. Allocates nothing per
// frame (the frame's samples are sized once for the frame size).
#include <vector>

class Blob;
class BlobMan;
struct FrameResult;
class vliYUVImageRef;

class FleshAdapter {
  public:
    enum Result { Accepted = 0, NotTracked, TooFewSamples, PartsDisagree, ModelDisagrees };

    // Takes the blob manager's current flesh model as the start model.
    void start();
    // After the blob manager's step on a frame, with that step's result:
    // only a tracking step (tracking before and after it) teaches the
    // model. Which parts teach it is the adapter's to decide: all three, or
    // with -partial those published while the head is.
    Result update(const BlobMan& bm, const FrameResult& frame);

    const double* getMean() const { return mean_; }
    const double* getStartMean() const { return startMean_; }
    long accepted = 0;
    long refused = 0;
    long fallbacks = 0;

    // Weight of the newest frame's mean colour.
    static float rate;
    // Weight of the newest frame in each part's remembered relative colour.
    static float relativeRate;
    // Largest move of the mean a frame, and from the start model, in
    // standard deviations of the start model.
    static float maxStep;
    static float maxDrift;
    // A part's relative chroma further than this (code values) from the
    // remembered one refuses the frame, and so does a change of the pooled
    // mean further than modelAgree2 (squared, in the model's standard
    // deviations) from the current model.
    static float partChroma;
    static float modelAgree2;
    // Colour samples further than this (squared) from the current model are
    // not skin (eyes, brows, hair at the edge) and are left out.
    static float sampleGate2;
    static int minSamples;
    static int fallbackFrames;
    // Under BlobMan::partialMode a hand is believed only when its pixels
    // fill its ellipse, so the model's chroma spread widens (up to twice)
    // until both hands' mean colours lie within this many standard
    // deviations; 0 keeps the trained spread. Without partialMode it always
    // stays: there a wider model lets the parts grow into the room.
    static float handReach;

  private:
    double maha2(const double* x, const double* m) const;
    // Moves the model toward a gain and shift within the bounds, and
    // publishes it.
    void moveTo(double gain, const double* shift);
    // The frame the whole-frame light is measured against, under the
    // current gain and shift.
    void anchorFrame(const vliYUVImageRef& image);
    // The gain and shift the whole frame shows against the anchored one;
    // 0 when there is nothing to compare (the first frame, a new size).
    int frameLight(const vliYUVImageRef& image, double& gain, double* shift);
    // The start model's mean under a light of `gain` and a chroma shift.
    void modelAt(double gain, const double* shift, double* m) const;
    void publish();
    // The mean colour of the skin in a part's core (the pixels within one
    // standard deviation of its centre); TooFewSamples when there is too
    // little of it.
    Result coreMean(Blob& part, const vliYUVImageRef& image, double mean[3]) const;
    // Back to the start model, the frame anchored anew.
    void fallBack(const vliYUVImageRef& image);

    double startMean_[3] = {0, 0, 0};
    double mean_[3] = {0, 0, 0};
    double invCov_[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double startInvCov_[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The light's gain and the white balance's shift (y, u, v; y is 0)
    // the model follows.
    double gain_ = 1;
    // How much the chroma spread is widened (handReach).
    double chromaScale_ = 1;
    double shift_[3] = {0, 0, 0};
    long sinceAccepted_ = 0;
    // Each part's colour minus the parts' pooled mean, as remembered.
    double relative_[3][3] = {};
    int knownRelative_[3] = {0, 0, 0};
    // The parts' pooled colour under the start's light.
    double reference_[3] = {0, 0, 0};
    int haveReference_ = 0;
    // Samples of the anchored frame (y, u, v) and the gain and shift the
    // model had then.
    std::vector<unsigned char> frameSamples_;
    // The anchored frame's size (0 before the first).
    int frameWidth_ = 0, frameHeight_ = 0;
    int frameAnchored_ = 0;
    double frameGain_ = 1;
    double frameShift_[3] = {0, 0, 0};
};
