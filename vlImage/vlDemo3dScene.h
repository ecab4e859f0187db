#pragma once
// The stereo demo scene: one person standing in front of a wall, seen by the
// two cameras of a fixed rig. Head and hands are skin ellipsoids moving in
// 3-D (the hands also towards and away from the cameras), the torso and the
// hair are ellipsoids of non-skin colour, and the wall and floor are planes.
// Each view is ray-cast, so both cameras see the same 3-D person with real
// parallax, and frame n is a pure function of n in both views.
//
// World frame: origin midway between the two optical centres, x to the
// right, y downward, z forward, metres. The left camera sits at x = -b/2 and
// the right one at x = +b/2; each is turned towards the other by
// `toeInDegrees`. Camera frames are centred on the optical centre, x right,
// y down, z along the optical axis; the relative transform between them is
// X_right = R X_left + T.
//
// Pixels: the principal point is the integer halves of the output size, so a
// camera-frame point (X, Y, Z) has picture coordinates (the tracker's: origin
// at the frame centre, unit the frame width) u = f X / Z, v = f Y / Z with
// f = 1 / (2 tan(hfov / 2)), and the stereo libraries' inverse focal length is
// beta = 1 / f.
//
// The skin uses the demo scene's flesh model, so the tracker that follows
// the demo finds head and hands here too.
#include <cstdint>
#include <vector>

#include "vlImage/vlDemoScene.h"

struct vlDemo3dRig {
    double baseline;      // metres between the optical centres
    double toeInDegrees;  // each camera's turn towards the other
    double hfovDegrees;   // horizontal field of view of both cameras
    double beta;          // inverse focal length in picture units
    double R[9];          // X_right = R X_left + T, row-major
    double T[3];
    // World-to-camera rotation (row-major) and optical centre of each camera.
    double cameraRotation[2][9];
    double cameraCentre[2][3];
};

// Truth of one frame: the parts' centres in the world frame and in the left
// camera's frame (what the 3-D tool reports), and each part's 3-D covariance
// (that of its ellipsoid seen as a filled shape: semi-axes squared over 4),
// in the left camera's frame. Part order is the tracker's: head, left hand,
// right hand.
struct vlDemo3dTruth {
    long frame = 0;
    double world[3][3] = {};
    double left[3][3] = {};
    double leftCovariance[3][9] = {};
};

class vlDemo3dScene {
  public:
    enum { Left = 0, Right = 1 };
    enum { Head = 0, LeftHand = 1, RightHand = 2, PartCount = 3 };

    static constexpr double framesPerSecond = vlDemoScene::framesPerSecond;
    static constexpr long cycleFrames = vlDemoScene::cycleFrames;

    // The fixed rig both views are rendered with.
    static const vlDemo3dRig& rig();

    // One camera's view. Output size as vlDemoScene: sourceWidth / zoom
    // rounded down to even, sourceHeight / zoom. The static background is
    // built here; render() allocates nothing.
    vlDemo3dScene(int camera, int sourceWidth = vlDemoScene::defaultSourceWidth,
                  int sourceHeight = vlDemoScene::defaultSourceHeight, int zoom = 1);

    int getCamera() const { return camera_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getZoom() const { return zoom_; }

    // The parts in 3-D in frame n (any n; the motion repeats every
    // cycleFrames frames).
    static vlDemo3dTruth truth(long frame);

    // A world point in camera `camera`'s frame, and its picture coordinates.
    static void toCamera(int camera, const double world[3], double out[3]);
    static void project(int camera, const double world[3], double& u, double& v);

    // The parts of frame n as this camera's tracker ideally sees them, in
    // picture coordinates: the projected centre and the first-order
    // projection of the part's 3-D covariance. visiblePixels stays -1.
    vlDemoTruth pictureTruth(long frame) const;

    // Renders frame n into uyvy (width * height * 2 bytes); `truth`, when
    // given, gets the parts in output pixels with their visible pixel counts.
    void render(long frame, unsigned char* uyvy, vlDemoTruth* truth = nullptr);

    // Per output pixel, the vlDemoScene::Label* value of the last frame.
    const std::uint8_t* labels() const { return labels_.data(); }

  private:
    struct Body;
    void buildBackground();
    void drawBody(const Body& body, unsigned char* uyvy, int noiseBase, int* visible);

    int camera_;
    int zoom_;
    int width_, height_;
    double focalPixels_;  // output pixels per unit of X / Z

    std::vector<unsigned char> background_;  // UYVY
    std::vector<float> depth_;               // per pixel, this frame
    std::vector<std::uint8_t> labels_;
};
