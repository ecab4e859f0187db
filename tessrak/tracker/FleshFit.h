#pragma once
// Fits the flesh-colour model to a person's own skin from a box on one frame
// (for example around the face), and measures how much of the rest of the
// frame the model would take for skin.
//
// The fit is robust: starting from the mean and covariance of every pixel of
// the box, pixels beyond the chi-square bound (3 degrees of freedom, 95 %) are
// dropped and the Gaussian refitted, until the kept set no longer changes;
// eyes, brows, hair and shadow fall out this way. The covariance of the kept
// pixels is divided by the share of a Gaussian's variance that survives such
// a cut, so that the model is not narrower than the skin.
//
// The model is then widened as far as the frame allows: first in brightness,
// then in colour, each by the largest factor of a fixed ladder (1 to 16)
// whose model takes at most `maxOutside` of the pixels outside the box, the
// person's other skin included (hands are rarely the face's colour; they
// differ from it mostly in brightness, as shading does). A wider model finds the
// hands and follows the light better; one that takes the background makes
// the tracker grow into it.
#include <string>
#include <vector>

class vliYUVImageRef;

class FleshFit {
  public:
    // Fits to the box (x, y, w, h) of image, in its pixels. 0 on success; 1
    // with `why` filled when the box does not lie within the frame, is empty,
    // or holds too few pixels that agree on one colour.
    int fit(const vliYUVImageRef& image, int x, int y, int w, int h, std::string& why);

    // The model: mean (y, u, v) and covariance and its inverse, row-major.
    double mean[3] = {0, 0, 0};
    double covariance[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double invCovariance[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Before a fit: the least standard deviation of u and v of the model, to
    // which it is widened after the frame's ladder (0: none). For a caller
    // that keeps the background off in another way (StillBackground).
    double minChromaSd = 0;
    // The widening factors chosen for the covariance: brightness (y) and
    // colour (u, v).
    double lumaScale = 1;
    double scale = 1;
    // Pixels of the box kept by the trimming, and all of the box.
    long used = 0;
    long boxPixels = 0;
    // With the final model: the share of the box's pixels accepted, of the
    // pixels outside the box, and of the tracker's cells outside the box
    // (cells of BlobMan::cellWidth x cellHeight, sampled as the tracker does).
    double boxAccepted = 0;
    // The larger standard deviation of u and v of the trimmed pixels, before
    // any widening: a few code values on one skin, many on a box that mixes
    // skin with hair or background.
    double chromaSpread = 0;
    double outsideAccepted = 0;
    double outsideCellsAccepted = 0;

    // 1 when the model takes the colour (y, u, v) for skin, as the tracker's
    // pixel test does.
    int takes(double y, double u, double v) const { return maha2(y, u, v) < thresh2(); }

    // Hands the fitted model to the tracker (BlobMan::setFleshStats).
    void use() const;

    // The summary of the last fit in one line of text (no newline): pixels
    // used, the model, and the shares accepted in and outside the box.
    void describe(char* line, int size) const;
    // Why the last fit looks unlike a face's skin, one short sentence each
    // (no prefix, no newline), worst first; empty when nothing does: little
    // of the box taken, a colour no skin has, a model that takes much of the
    // frame outside the box (graded, with the figure).
    std::vector<std::string> warnings() const;
    // Distance in (u, v) code values from the colours skin takes in this
    // YUV, light to dark: from grey out along the skin hue.
    static double skinChromaDistance(double u, double v);

    // Outside acceptance above which the tracker is likely to be disturbed,
    // and above which it will take the background for the person.
    static double warnOutside;
    static double badOutside;
    static double maxOutside;
    // Share of the box below which, and chroma spread above which, the box
    // is not on one skin colour; chroma distance beyond which the colour is
    // no skin's.
    static double minBoxAccepted;
    static double maxChromaSpread;
    static double maxSkinChroma;
    // Squared colour distance of the accept test (Pixel::thresh2) and of the
    // trimming bound.
    static double trimBound2;

  private:
    int setModel(const double* m, const double* cov, double luma, double chroma);
    double accepted(const vliYUVImageRef& image, int x, int y, int w, int h, int inside) const;
    double cellsAccepted(const vliYUVImageRef& image, int x, int y, int w, int h) const;
    double maha2(double y, double u, double v) const;
    static double thresh2();
};
