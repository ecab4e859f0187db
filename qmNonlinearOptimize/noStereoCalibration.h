#pragma once
#include <string>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmNonlinearOptimize/noStatus.h"

// Calibrates a camera pair from point correspondences: the rotation R and
// the translation T of X_right = R X_left + T in frames centred on the
// cameras, T scaled to the baseline, with the depth of every point.
//
// The picture coordinates follow cgTriangle's camera model, u = X / (1 +
// beta Z) with beta the inverse focal length of each camera. The estimate
// starts from the essential matrix of the normalised eight-point method (on
// all points, and the least-median one of eight-point samples, which wrong
// matches do not bend) and,
// when that start does not converge to a rig with the points in front of
// both cameras, from a ring of side-by-side rigs turned up to 40 degrees;
// each start is refined by noErfRelativeOrientation under the robust
// defaults of noIterativeReweightedLeastSquares (outliers reweighted), and
// the start whose result explains the points best wins. From 30 points on,
// a plain least-squares fit over the points within six robust standard
// deviations of it gives the result; below that the robust one stands.
//
// Degenerate data are refused before anything is estimated (fewer than
// minPoints, points that lie on a line in either view, non-finite
// coordinates) or after it (no depth spread: the points at one depth, which
// leaves the rig undetermined; a normal matrix that cannot be inverted or
// that hardly constrains some turn or shift of the rig, as the same few
// points repeated do).
//
// A converged estimate also says how far it may be off: rotationUncertainty
// and directionUncertainty bound, at about 99.7 % confidence, the angle
// between the estimated and the true rotation and between the estimated and
// the true direction of T. They are three standard deviations of the
// first-order covariance with equal weights (the final normal matrix with
// the depths eliminated, scaled by the residual variance per degree of
// freedom), widened for few degrees of freedom as Student's t widens the
// normal distribution; the robust weights would make it look surer than it
// is. That covariance holds for independent errors, and tracked centres
// wander with time. So from kBlocks * kBlockPoints points on each bound is
// at least three standard deviations from the spread of the rigs fitted to
// kBlocks runs of consecutive points (frames in time), which errors
// correlated within a run widen; a run whose fit fails makes both
// infinite. Either above
// maxUncertainty makes the status Uncertain: the points are too few, too
// bunched, or disagree among themselves too much for the accuracy asked
// for.
class noStereoCalibration {
  public:
    noStereoCalibration();

    // 0 when the estimate converged within maxUncertainty; 1 otherwise, with
    // status saying which (NotConverged, Uncertain or Degenerate) and why,
    // when given, the reason. R, T and depths are written only when the
    // status is not Degenerate.
    int calibrate(const qmVectorRef& uL, const qmVectorRef& vL, const qmVectorRef& uR,
                  const qmVectorRef& vR, std::string* why = nullptr);

    // The linear method alone: the essential matrix of the normalised
    // eight-point method, decomposed into the R and unit T that put most
    // points in front of both cameras. 0 on success, 1 with why when the
    // points do not determine it.
    static int essentialMatrix(const qmVectorRef& uL, const qmVectorRef& vL, const qmVectorRef& uR,
                               const qmVectorRef& vR, real betaLeft, real betaRight, qmMatrixRef& R,
                               qmVectorRef& T, std::string* why = nullptr);

    // Settings.
    real betaLeft;        // 1
    real betaRight;       // 1
    real baseline;        // |T| of the result; 1
    int minPoints;        // 8
    real minLineSpread;   // the thinner axis of the points' spread in a view, relative; 0.01
    real minDepthSpread;  // standard deviation of the depths over their mean; 0.01
    // The smallest over the largest eigenvalue of the rig's scaled normal
    // matrix with the depths eliminated; 1e-10.
    real minDeterminedness;
    // Degrees; 0.5. The largest rotationUncertainty and directionUncertainty
    // of a result that counts as Converged.
    real maxUncertainty;

    // Results.
    noStatus status;  // NotRun, Converged, NotConverged, Uncertain or Degenerate
    int steps;        // steps of the winning start
    int starts;       // starts tried
    int points;
    real rms;  // residual per coordinate, in the right camera's picture units
    qmMatrix R;
    qmVector T;
    qmVector depths;  // Z of each point in the left camera's centred frame
    real axisAngle;   // degrees between the two optical axes
    // Degrees, as above; -1 when no rig was found, HUGE_VAL when the points
    // leave too few degrees of freedom to tell.
    real rotationUncertainty;
    real directionUncertainty;
    // With status Uncertain: about how many correspondences of the same
    // spread would bring both within maxUncertainty; 0 otherwise.
    int pointsWanted;

    // Runs of consecutive points whose own rigs bound the error from their
    // spread, and the fewest points each must hold for it.
    static constexpr int kBlocks = 8;
    static constexpr int kBlockPoints = 30;

  private:
    int blockSpread(const qmVectorRef& uL, const qmVectorRef& vL, const qmVectorRef& uR,
                    const qmVectorRef& vR, const qmVectorRef& w, const qmMatrixRef& R,
                    const qmVectorRef& Tc, real& rotation, real& direction) const;
};
