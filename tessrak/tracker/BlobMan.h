#pragma once
// The blob manager: finds a person's head and hands in one frame (init) and
// follows them from frame to frame (track), publishing each part's spatial
// Gaussian in picture coordinates.
//
// Parts: 0 head, 1 left hand, 2 right hand. `mode` carries the state between
// frames (TrackerMode: initialise on the next frame, track, initialise every
// frame). The options are read once a frame (TrackerOptions), and step()
// returns what the frame gave (FrameResult).
//
// Not re-entrant: the blob tracker's working images and node pools are
// class-wide, so one manager runs in one thread.
#include <iosfwd>
#include <memory>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVector.h"
#include "LinkedList/llSingleP.h"
#include "qmStatistics/qmGaussianInv.h"
#include "qmStatistics/qmKMeans.h"
#include "tessrak/tracker/ClutterMap.h"
#include "tessrak/tracker/FaceAnchor.h"
#include "tessrak/tracker/FrameResult.h"
#include "tessrak/tracker/HandColours.h"
#include "tessrak/tracker/TrackerOptions.h"

class Blob;
class PartConfidence;
class PartGrowth;
class RoomRules;
class PartMoments;
class PartSearch;
struct PartPlace;
struct PartRegion;
class Pixel;
struct Coords;
class vliYUVImageRef;
class vliRGBImageRef;
struct vliYUVPixel;
struct vliRGBPixel;

class BlobMan {
    // The room's rules live with the manager's room state.
    friend class InRoom;

  public:
    BlobMan();
    ~BlobMan();
    BlobMan(const BlobMan&) = delete;
    BlobMan& operator=(const BlobMan&) = delete;

    // One-time set-up for a frame size; calling it again rebuilds the grid.
    void init(int w, int h);
    // Finds the three parts in one frame: 0 when all three were found.
    int init(vliYUVImageRef& yuv);

    // Per-frame driver (initialise or track, then the collision test); with
    // subpixel the parts it leaves are then measured on every pixel
    // (PartMoments).
    int process(vliYUVImageRef& image);
    // process() on one frame, and what it gave; the result stays valid
    // until the next step.
    const FrameResult& step(vliYUVImageRef& image);
    int track(vliYUVImageRef& image);
    // Back to initialisation as a fresh start: the next initialisation
    // labels the parts by their places alone (a client's forced restart).
    void restart();
    int trackCoop3(vliYUVImageRef& image);
    int collide();

    // Part i as (u, v, suu, svv, suv) in picture coordinates: from every
    // pixel of the part after process(), else from its sampled positions.
    qmVectorRef& getBlobMean_Pics(int i);
    float* getQuickPoints();
    float* getQuickPoints_Pics();

    void drawBlobs(vliRGBImageRef& image, vliRGBPixel* color);
    void drawBlobs(vliYUVImageRef& image, vliYUVPixel* color);
    void drawPoints(vliRGBImageRef& image, vliRGBPixel* color);
    void drawPoints(vliYUVImageRef& image, vliYUVPixel* color);

    // The one way the flesh model changes while the server runs: the
    // configuration file at start, -adapt (FleshAdapter) at most once a
    // frame, a fit from a box drawn in the window. Anything derived from the
    // model is to be rebuilt here. The per-pixel tests keep no table of it:
    // each growth copies the model as it starts (PixelModels), so a new model
    // costs nothing to take up.
    static void setFleshStats(const qmVectorRef& mean, const qmMatrixRef& invCovariance);
    static std::istream& readFleshStats(std::istream& is);

    static std::ostream& alert(const char* fn, const char* msg);
    // Reports and stops the program; the report names the caller's file and line.
    [[noreturn]] static void error(const char* fn, const char* msg,
                                   const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE());

    int imageWidth = 0;
    int imageHeight = 0;
    qmVector imageCenter;
    int blobCount = 0;
    std::unique_ptr<Coords[]> blobGrid;
    std::unique_ptr<Blob[]> blobList;
    int cullBlobCount = 0;
    std::unique_ptr<int[]> cullBlobList;
    Blob* parts[3] = {nullptr, nullptr, nullptr};
    qmVector partVec[3];
    qmKMeans kmeans;
    int mode = 0;
    int crashCount[3] = {0, 0, 0};
    int personExists = 0;
    float quickPoints[12] = {};
    // The last image-coordinate points of each part: an empty part keeps
    // these, never values that getQuickPoints_Pics converted in place.
    float imageQuickPoints[12] = {};
    // After each frame, per part: 1 when it holds a result to publish, and
    // how much it deserves to be believed, in [0, 1] (0 without pixels).
    int partValid[3] = {0, 0, 0};
    float confidence[3] = {0, 0, 0};
    // The person's face as a detector last saw it (known = 0 without one):
    // the sizes and places the parts are looked for at.
    FaceAnchor face;
    OtherFaces otherFaces;

    // Flesh-colour model in (y, u, v), inverse-covariance form.
    static real fleshMean[3];
    static real fleshInvCovariance[9];
    static qmGaussianInv fleshClass;

    static int maxCullBlobs;
    static int cullMinBlob;
    // With a detected face the least part (in sampled pixels) is this share
    // of the face's box, but no fewer than minPartFloor, and no more than
    // cullMinBlob.
    static real minPartFace;
    static int minPartFloor;
    static int blobSpacing;
    static int blobOffset;
    static int verbose;
    static int cellWidth;
    static int cellHeight;
    static vliRGBPixel partColors[3];
    static int coopMode;
    static float crashRatio;
    static int existenceThresh;
    // A re-initialisation within this many frames of the last tracked frame
    // keeps the parts' identities by their predicted places.
    static int matchFrames;
    // Frames over which a part's velocity is extrapolated at most.
    static int predictFrames;
    // Each part on its own (-partial): a lost part is searched for while the
    // others go on being tracked, an initialisation takes what it finds of
    // a person, and nothing is reported where no region forms a head.
    static int partialMode;
    // Under partialMode a tracked part is published valid from this
    // confidence on, and given up (searched for again) below lostConfidence.
    static float validConfidence;
    static float lostConfidence;
    // Under partialMode in a room, the squared distance (in the part's standard
    // deviations a frame before) beyond which grown pixels are not the
    // part's; 0 keeps them all.
    static float partGate2;
    // Publish each part's centre and spread measured on every pixel of its
    // region (PartMoments) rather than on the one pixel in four it is grown
    // with: sub-pixel centres, which depth from two views needs, at about
    // twice the cost of a tracking step.
    static int subpixel;
    // For a person in a cluttered room (-adapt): an initialisation takes the
    // hands nearest the head on each side, and right after tracking was lost
    // each part nearest its predicted place.
    static int roomMode;
    // How far from its predicted place, in frame widths, roomMode takes up a
    // part again after tracking was lost.
    static float reachShare;

  private:
    static void emptyBlob(Blob& b);
    // roomMode's choice of the candidates that seed head, left and right
    // hand (in: the place rule's choice); 0 when no three distinct ones.
    int seedsInRoom(int seedOf[3], const vliYUVImageRef& yuv);
    // After a tracked frame: each part's centre and smoothed velocity.
    void noteMotion();
    // Tracking was lost recently enough for the parts' predicted places to
    // say where they are.
    int recentlyTracked() const { return motionKnown && framesSinceTracked <= matchFrames; }
    // Each part's place predicted from where it was last tracked and how it
    // moved.
    void predictPlaces(real predicted[3][2]) const;
    // After a re-initialisation: relabels the new parts so that each keeps
    // the identity whose predicted place it is nearest to.
    void matchIdentities();
    // Moves the coordinates of every pixel of pixelList into b, then empties
    // the list.
    void takePixels(Blob& b);
    vliRGBPixel* rgbColorOf(int i, vliRGBPixel* color) const;
    vliYUVPixel* yuvColorOf(vliYUVPixel* color) const;
    // Confidence of the parts in `which` (bit i for part i) after a frame;
    // contested[i] are part i's contested pixels (null: none).
    void rateParts(const int* contested, int which = 7);

    // The steps of init(yuv): the seed regions over the grid (returns the
    // flesh pixels found), the candidates among them, the seeds of head,
    // right and left hand by their places (0 when left and right are one),
    // the parts' centres from the seeds, the parts grown from them (0 when
    // one cannot be), and the head found low with a hand above it swapped.
    long growSeedRegions(vliYUVImageRef& yuv);
    void collectCandidates();
    int seedsByPlace(int seedOf[3]);
    void partCentres(const int seedOf[3], real centres[3][2]);
    int growParts(const real centres[3][2], vliYUVImageRef& yuv);
    void correctLowHead();

    // process() before the parts' statistics are refined.
    int processParts(vliYUVImageRef& image);
    // Initialise-only mode: every part valid when all three were found.
    int initOnly(vliYUVImageRef& image);
    // The per-part driver of partialMode (BlobManPartial.cpp).
    int processPartial(vliYUVImageRef& image);
    void initPartial(vliYUVImageRef& image);
    void initFromRegions(vliYUVImageRef& image);
    void trackPartial(vliYUVImageRef& image);
    // Takes up lost parts from the flesh regions the tracked parts left.
    void searchLost(vliYUVImageRef& image);
    void placeOf(PartPlace& place, int withHistory);
    // The fewest sampled pixels a region needs to be a part.
    int leastPart() const;
    // With a face: one hand followed onto the lost hand's side of it, and
    // a free region on its own side that only it could be. Hands that
    // parted after touching left the names the wrong way round; they are
    // swapped (1 when so), as a start would name them.
    int swapLostHand(const PartPlace& place);
    // Swaps everything the tracker keeps about the two hands.
    void swapHands();
    void takeRegion(int part, PartRegion& r);
    void dropPart(int part);
    void notePartial();
    // Validity from confidence, and whether anybody is there.
    void publishParts();
    // With a detected face: the head's place and spread from its pixels on
    // the face (the box carried along with the head between the detector's
    // looks).
    void keepHeadOnFace();
    // The face box less the grown head's centre when the box was last
    // seen, and that box.
    real faceOffset[2] = {0, 0};
    real faceSeen[3] = {0, 0, 0};

    // The options of the frame being processed, and the room's rules or
    // the version that changes nothing.
    TrackerOptions opts;
    std::unique_ptr<RoomRules> inRoom;
    std::unique_ptr<RoomRules> noRoom;
    RoomRules* room = nullptr;
    FrameResult result;

    int cullBlobCapacity = 0;
    // roomMode: per candidate of the initialisation, 1 when it lies mostly
    // on the clutter.
    std::unique_ptr<unsigned char[]> candidateOnClutter;

    // Where each part was on the last tracked frame, its velocity in pixels
    // per frame, and how many frames ago that was; known = 0 before the
    // first tracked frame and after restart().
    real lastCentre[3][2] = {};
    real velocity[3][2] = {};
    int framesSinceTracked = 0;
    int motionKnown = 0;
    // roomMode: the hands' colours relative to the head's.
    HandColours handColours;
    // roomMode: the initialisation's regions not taken as parts.
    ClutterMap clutterMap;

    std::unique_ptr<Blob[]> partStore;

    // partialMode: which parts are tracked, and for each where it was last
    // seen and how many frames ago.
    int tracked[3] = {0, 0, 0};
    int seen[3] = {0, 0, 0};
    real seenAt[3][2] = {};
    int lostFrames[3] = {0, 0, 0};
    // Each part's recent size when it was lost (0 when unknown).
    real lostSize[3] = {0, 0, 0};
    // A part was given up since the last search.
    int justLost = 0;
    // The parts' growth on a tracking step, with its scratch.
    std::unique_ptr<PartGrowth> growth;
    std::unique_ptr<PartSearch> search;
    std::unique_ptr<PartConfidence> rating;
    std::unique_ptr<PartMoments> moments;
    // Pixels of the region being grown; nodes come from the class-wide pool.
    llSingleP<Pixel> pixelList;
};
