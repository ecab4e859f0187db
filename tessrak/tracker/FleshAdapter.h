#pragma once
// Lets the flesh-colour model follow the light: after each frame tracked with
// all three parts and no collision, the model's mean moves toward the mean
// colour of the parts' cores (exponential forgetting at `rate`). Guards keep
// it from drifting onto background. Light and white balance move the colours
// of all parts alike, while a part that slides onto a wooden board changes
// alone: each part's colour relative to the parts' pooled mean is remembered
// (from the first tracked frame after an initialisation, then slowly
// updated), and a frame in which one part leaves its remembered place, or
// whose pooled mean disagrees with the current model, is refused. The mean
// moves by at most `maxStep` standard deviations a frame and `maxDrift` from
// the start model, and after `fallbackFrames` frames without an accepted
// frame the start model comes back.
//
// The model changes at most once a frame, and only on an accepted frame or at
// a fall-back, always through BlobMan::setFleshStats. Only the mean moves; the
// inverse covariance stays the start model's. Allocates nothing per frame.
class BlobMan;
class vliYUVImageRef;

class FleshAdapter {
  public:
    enum Result { Accepted = 0, NotTracked, TooFewSamples, PartsDisagree, ModelDisagrees };

    // Takes the blob manager's current flesh model as the start model.
    void start();
    // After BlobMan::process on `image`; `tracked` is 1 when that frame was
    // a tracking step that kept all three parts without a collision.
    Result update(const BlobMan& bm, const vliYUVImageRef& image, int tracked);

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
    // A part's relative colour further than this (squared, in the model's
    // standard deviations) from the remembered one, or the pooled mean
    // further from the current model, refuses the frame.
    static float partAgree2;
    static float modelAgree2;
    // Colour samples further than this (squared) from the current model are
    // not skin (eyes, brows, hair at the edge) and are left out.
    static float sampleGate2;
    static int minSamples;
    static int fallbackFrames;

  private:
    double maha2(const double* x, const double* m) const;
    void publish();

    double startMean_[3] = {0, 0, 0};
    double mean_[3] = {0, 0, 0};
    double invCov_[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    long sinceAccepted_ = 0;
    // Each part's colour minus the parts' pooled mean, as remembered.
    double relative_[3][3] = {};
    int haveRelative_ = 0;
};
