#pragma once
// The built-in demo scene: a person (head and two hands of skin colour, the
// head drawn as a face a detector finds) in front of a cluttered room, rendered as UYVY frames.
// Everything is a pure function of the frame number, so frame n looks the same in every run, and
// the scene tells where each part really is (ground truth) so that tracking
// error can be measured.
//
// The skin follows the default flesh model (mean and inverse covariance of
// data/pelko.both.tl, components y, u, v): almost every skin pixel lies
// within three standard deviations of it. Every other colour of the scene
// (walls, clutter, shirt, hair) keeps its chroma far from skin chroma whatever
// its brightness, so the flesh classifier finds nothing in the background.
//
// The scene is laid out in units of the source width, so it renders at any
// source size; the default source is 640 x 480. Zoom z keeps source pixel
// (z u, z v) as output pixel (u, v), like a camera's decimation. The motion
// repeats every cycleFrames frames: the hands wave, come together and part,
// leave the frame at the side and re-enter, and the head sways and turns.
//
// The room scene (Kind Room) is the harder variant: the same person in front
// of the same room, which now also holds skin-coloured things (wooden shelf
// boards and a sideboard, fruit, a box, a sunlit patch of wall), some within
// the default flesh model and some just outside it. The light drops by 30 %
// over half a second and comes back, the white balance drifts slowly, the
// hands touch, cross over and part, one passes in front of the face, and each
// leaves the view and returns.
#include <cstdint>
#include <vector>

// One part's ground truth in the output frame's pixel coordinates (u to the
// right, v downward, origin the top-left pixel): the centre and covariance of
// the part's skin (its filled ellipse; on the head less the features that are
// not skin), whether or not all of it is in view.
struct vlDemoPart {
    double u = 0, v = 0;
    double suu = 0, svv = 0, suv = 0;
    // The part's skin pixels when nothing hides it: its filled ellipse, less
    // the eyes, brows and mouth on the head. 0 where a scene does not say.
    double area = 0;
    // Pixels of the rendered frame that show this part's skin (after
    // occlusion by nearer parts and clipping at the frame's edges). Filled by
    // render(); truth() leaves it -1.
    int visiblePixels = -1;
};

// Part order is the tracker's: 0 the head, 1 the left hand, 2 the right
// hand. The person faces the camera, so the left hand starts on the image's
// right side.
struct vlDemoTruth {
    long frame = 0;
    vlDemoPart part[3];
    // Light of the frame: every luma byte is 16 + light (y - 16) and every
    // chroma byte 128 + light (c - 128) plus the white-balance shift wbU or
    // wbV, against the fully lit, neutral frame. 1, 0, 0 in the plain scene.
    double light = 1.0, wbU = 0.0, wbV = 0.0;
    // Which parts touch or overlap in the rendered frame, one bit per pair
    // (ContactHeadLeft, ContactHeadRight, ContactHands): a pixel of one is
    // on or next to a pixel of the other. Filled by render(); truth() leaves
    // it -1.
    int contact = -1;
};

class vlDemoScene {
  public:
    enum { Head = 0, LeftHand = 1, RightHand = 2, PartCount = 3 };
    // Values of labels(): what each output pixel shows.
    enum { LabelBackground = 0, LabelHead = 1, LabelLeftHand = 2, LabelRightHand = 3 };
    // Bits of vlDemoTruth::contact.
    enum { ContactHeadLeft = 1, ContactHeadRight = 2, ContactHands = 4 };
    enum Kind { Plain = 0, Room = 1 };

    static constexpr int defaultSourceWidth = 640;
    static constexpr int defaultSourceHeight = 480;
    static constexpr double framesPerSecond = 30.0;
    static constexpr long cycleFrames = 600;

    // The default flesh model the skin is drawn from: (y, u, v) mean and
    // inverse covariance, row-major.
    static const double fleshMean[3];
    static const double fleshInvCovariance[9];

    // Output size: sourceWidth / zoom rounded down to even, sourceHeight /
    // zoom. Builds the static background once; no allocation after this.
    vlDemoScene(int sourceWidth = defaultSourceWidth, int sourceHeight = defaultSourceHeight,
                int zoom = 1, Kind kind = Plain);

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getZoom() const { return zoom_; }
    Kind getKind() const { return kind_; }

    // Where the parts are in frame n (n >= 0), without rendering.
    vlDemoTruth truth(long frame) const;

    // Renders frame n into uyvy (width * height * 2 bytes) and, when asked,
    // fills its truth including the visible pixel counts. Allocates nothing.
    void render(long frame, unsigned char* uyvy, vlDemoTruth* truth = nullptr);

    // With the person hidden, render() draws the room alone (the background
    // frames a tracker must find nobody in); the truth is unchanged, with no
    // visible pixels.
    void setPersonShown(bool shown) { personShown_ = shown; }
    bool getPersonShown() const { return personShown_; }

    // Per output pixel, the Label* value of the last rendered frame.
    const std::uint8_t* labels() const { return labels_.data(); }

    // A part in the picture coordinates the tracker publishes: origin at
    // (width / 2, height / 2) in integers, unit the frame width.
    static vlDemoPart toPicture(const vlDemoPart& part, int width, int height);

    // Squared Mahalanobis distance of (y, u, v) from the flesh model.
    static double fleshDistance2(double y, double u, double v);
    // The smallest squared distance any brightness gives to chroma (u, v).
    static double fleshChromaDistance2(double u, double v);

  private:
    // A part's ellipse in output pixels: centre, semi-axes, rotation.
    struct Ellipse {
        double cu, cv, a, b, angle;
    };
    struct Pose {
        Ellipse part[PartCount];
        Ellipse hair;
        double turn;  // -1 ... 1, the head's turn to the image's left ... right
    };

    Pose pose(long frame) const;
    void buildBackground();
    void buildNoise();
    void buildTexture();
    void drawHair(const Ellipse& e, unsigned char* uyvy, int noiseBase);
    // Paints one pair of pixels a feature's colour (y, u, v).
    void drawFeature(const double yuv[3], int pair, unsigned char* uyvy, int noiseBase);
    void drawSkin(int part, const Ellipse& e, double turn, unsigned char* uyvy, int noiseBase,
                  int* visible, int* contact);
    void applyLight(const vlDemoTruth& light, unsigned char* uyvy) const;

    int sourceWidth_, sourceHeight_, zoom_;
    Kind kind_;
    bool personShown_ = true;
    int width_, height_;
    double scale_;  // output pixels per unit of source width

    std::vector<unsigned char> background_;  // UYVY, width_ * height_ * 2
    const std::int8_t* noise_ = nullptr;     // per byte of a frame, power of two long
    std::vector<std::int8_t> texture_;       // skin blotches, textureSize^2
    std::vector<std::uint8_t> labels_;
};
