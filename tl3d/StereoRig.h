#pragma once
// The camera pair tl3d triangulates with, in camera-centred frames: each
// camera's frame has its origin at the optical centre, x to the right, y
// down, z along the optical axis, and a point X_left of the left frame is
// X_right = R X_left + T in the right frame. Each camera's inverse focal
// length beta is in picture units (the tracker's: unit the frame width), so
// beta = 2 tan(hfov / 2) for a horizontal field of view hfov.
//
// Rig file (text; written by `tl3d calibrate`, read by `tl3d --rig`): one
// item per line, a keyword and its numbers separated by blanks; `#` starts a
// comment; blank lines are ignored; each keyword at most once.
//
//   # tl3d rig
//   beta-left 1.1547       inverse focal length of the left camera
//   beta-right 1.1547      ... of the right camera ("beta B" sets both)
//   R r00 r01 r02 r10 r11 r12 r20 r21 r22     rotation, row-major
//   T tx ty tz             translation, in the unit of the 3-D output
//
// R and T are required; R must be a rotation (orthonormal, determinant +1,
// to 1e-4), T a translation whose squared length is a positive finite
// double. The betas may be left out when the command line gives them.
#include <iosfwd>
#include <string>

class cgTriangleStereo;
struct vlDemo3dRig;

class StereoRig {
  public:
    // No rig: identity rotation, zero translation, no betas.
    StereoRig();

    double R[9];
    double T[3];
    double betaLeft = 0, betaRight = 0;  // 0 until known

    // The stereo demo's rig.
    static StereoRig fromDemo(const vlDemo3dRig& rig);
    static double betaFromHfov(double degrees);

    // Reads a rig file; 0 on success, 1 with `why` (naming the file and the
    // line) when it cannot be read or is malformed. The object changes only
    // on success.
    int read(const std::string& path, std::string& why);
    // The same from text already in memory; `name` goes into messages.
    int parse(std::istream& in, const std::string& name, std::string& why);
    // Writes the rig file form; 0 on success, 1 with `why`.
    int write(const std::string& path, std::string& why) const;
    void print(std::ostream& out) const;

    // 1 when both betas are known (positive).
    bool complete() const { return betaLeft > 0 && betaRight > 0; }

    // Sets up a triangulator: the stereo libraries put each camera's origin
    // on its image plane, 1/beta in front of the optical centre, so
    // T' = T + R (0, 0, 1/bL) - (0, 0, 1/bR).
    void setUp(cgTriangleStereo& triangle) const;
};
