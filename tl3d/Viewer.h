#pragma once
// The live 3-D window of tl3d --view: an observer's view, through an
// IvCamera, of both cameras drawn as their frusta and named "left" (white)
// and "right" (magenta), a grey floor grid of half-metre squares 1.2 m below
// the left camera, and the parts as ellipsoids (head yellow, left hand
// green, right hand blue), with the frame number and the rate of frame
// pairs written over it. The world is the left camera's centred frame, y
// down, as tl3d reports it.
//
// The observer orbits the space in front of the cameras: drag with the left
// mouse button or the arrow keys turn it, the wheel or + and - bring it
// nearer or farther, r (or Home) puts it back where it started; q, Esc or
// closing the window end the view.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tl3d/Frame3d.h"
#include "tl3d/StereoRig.h"

class IvCamera;
class IvWindow;
class SoSeparator;
class SoSwitch;
class SoTransform;
union SDL_Event;

class Viewer {
  public:
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // A window for the rig, shown on the screen or hidden (rendered all the
    // same, for reading back); null with `why` when no window can be opened.
    static std::unique_ptr<Viewer> create(const StereoRig& rig, bool shown, std::string& why);

    // Shows one frame pair's result; `pairs` counts the pairs so far, `t`
    // is the wall-clock time in seconds (for the rate). Returns false once
    // the user has closed the window.
    bool show(const Frame3d& frame, long pairs, double t);

    // The last picture as RGB bytes, first row at the top.
    bool readPixels(std::vector<std::uint8_t>& rgb) const;
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    // Where a world point appears in the picture (pixel column and row).
    void project(const double x[3], double& col, double& row) const;
    const std::string& getText() const { return text_; }

    // The observer: turned about the target by degrees (yaw to the right,
    // pitch upwards), its distance times `factor`, or back at the start.
    void orbit(double yawDegrees, double pitchDegrees);
    void zoom(double factor);
    void reset();
    double getYaw() const { return yaw_; }
    double getPitch() const { return pitch_; }
    double getDistance() const { return distance_; }

    // How far above each camera's centre its name is written (metres).
    static constexpr double labelLift = 0.08;

    static constexpr int defaultWidth = 640;
    static constexpr int defaultHeight = 480;

  private:
    Viewer(int width, int height);
    void build(const StereoRig& rig);
    void placeObserver();
    void handle(const SDL_Event& e);

    int width_, height_;
    std::unique_ptr<IvWindow> window_;
    std::unique_ptr<IvCamera> camera_;
    SoSwitch* partSwitch_[Frame3d::PartCount] = {};
    SoTransform* partPlace_[Frame3d::PartCount] = {};
    int textField_ = -1;
    std::string text_;
    double rate_ = 0, lastTime_ = -1;
    long lastPairs_ = 0;
    bool closed_ = false;
    double yaw_ = 0, pitch_ = 0, distance_ = 1;
};
