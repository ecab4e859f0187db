#pragma once
// The frame loop's -auto mode: the person is found by a face detector, not
// by a model file and a box. Until a face is seen the tracker does not run
// and every frame says that nobody is there. On a face, the flesh model is
// fitted to the face's own skin (FleshFit, on the cheeks between eyes and
// mouth), the face is handed to the tracker (BlobMan::face) and the tracker
// starts afresh with -partial's semantics and the flesh adapter.
//
// While tracking, the head is checked against the detector a few times a
// second in a region around it: a face there confirms it (the face's age
// back to 0); a head that is no face while a face is elsewhere starts the
// person over on that face; a head lost, or unconfirmed for too long, sends
// the mode back to looking (nobody there).
//
// The detector runs on FaceWorker's thread, and so does the fitting of the
// model to a face found (a few milliseconds at 320 x 240); run() never waits
// for either and allocates nothing.
#include <string>

#include "tessrak/face/FaceWorker.h"
#include "tessrak/tracker/FaceAnchor.h"
#include "tessrak/tracker/FleshFit.h"
#include "tessrak/tracker/FrameResult.h"

class BlobMan;
class FleshAdapter;
class StillBackground;
class TrackingStep;
class vliYUVImageRef;

class FaceStart {
  public:
    enum class State { looking, tracking };

    // background (may be null) tells a still picture's face from a
    // person's.
    FaceStart(BlobMan& blobMan, FleshAdapter& adapter, const StillBackground* background = nullptr)
        : blobMan_(blobMan), adapter_(adapter), background_(background) {}

    // Starts the detector for pictures of width x height from the cascades in
    // folder, and switches the tracker to -partial's semantics. 0 on success;
    // 1 with `why`.
    int start(int width, int height, const std::string& folder, std::string& why);
    void stop() { worker_.stop(); }

    // One frame: the tracking step's result while a person is tracked, the
    // result of nobody there while looking. `frame` numbers the frames. A
    // source that is not live (a file, the unpaced demo) has each
    // detection's result taken exactly resultAfter frames after its frame,
    // waited for if need be, so that its runs are the same on any machine;
    // a live one takes it whenever it is ready and never waits.
    const FrameResult& run(vliYUVImageRef& image, long frame, TrackingStep& step, int live);

    State state() const { return state_; }

    // Frames between the detector's looks: over the whole picture while
    // looking, around the head while tracking.
    static int lookEvery;
    static int checkEvery;
    // Frames after which a head lost, or one the detector has not confirmed,
    // ends the person (at 30 frames a second).
    static int lostFrames;
    static int unconfirmedFrames;
    // Head checks in a row without a face on the head before the whole
    // picture is searched for the face the person may have moved to.
    static int missesBeforeSearch;
    static int resultAfter;
    // Skin of every tone has more red than blue chroma (v above u) under
    // any light a room has; the evaluation set's faces go down to v - u = -6.
    // A "face" below this is a pattern on a wall or a shirt.
    static double minRedness;
    // A face whose box is this much the still room is a picture's.
    static double stillFace;
    // While tracking, every recheckEvery-th check of the head looks over
    // the whole picture instead; a face there at least minLivelySize times
    // the tracked one's size, about which `livelier` times as much moved
    // within movedFrames frames (and livelyMargin of it more), is the
    // person: what is tracked is a picture.
    static int recheckEvery;
    static int movedFrames;
    static double livelier;
    static double livelyMargin;
    static double minLivelySize;
    // The fitted model's least spread in colour (u and v, code values).
    static double minChromaSd;
    // Looks over the whole picture after which a face not the person's
    // that was not seen again is forgotten.
    static int otherLooks;
    // Merged detections a face not the person's needs to count: fewer are
    // as often a hand.
    static int otherNeighbours;

  private:
    void offer(const vliYUVImageRef& image, long frame, int live);
    // The person among a result's faces that are no still picture.
    const FaceBox* personAmong(const FaceResult& r);
    // Whether a face's box has not moved for the background's settling time.
    int isStill(const FaceBox& b) const;
    // The share of a face's surroundings (body and hands) that moved lately.
    double movedAbout(const FaceBox& b) const;
    // Among a whole picture's faces, one far livelier than the tracked one.
    const FaceBox* livelierThan(const FaceResult& r, const FaceBox& tracked);
    void takeResult(long frame, int live);
    // A whole picture's faces other than `person` into `others`.
    void noteOthers(OtherFaces& others, const FaceResult& r, const FaceBox* person);
    // The person's face among search r's, to be fitted on the next frame
    // offered (none: nothing to do).
    void fitOn(const FaceBox* face, const FaceResult& r);
    // On the worker's thread, for the frame offered to be fitted on: the
    // model fitted to the cheeks of toFit_.
    void fitPerson(const vliYUVImageRef& image);
    // Starts tracking on the face fitPerson fitted; 0 on success.
    int startOn();
    void confirm(const FaceBox& face);
    void lose();
    // The head's centre in tracked pixels while the tracker has one.
    int headAt(const FrameResult& result, double& u, double& v);

    BlobMan& blobMan_;
    FleshAdapter& adapter_;
    const StillBackground* background_;
    FaceWorker worker_;
    // A result's faces that moved.
    FaceBox moving_[FaceResult::maxFaces];
    FaceResult result_;
    // The other faces of the search that found the face being fitted.
    OtherFaces pendingOthers_;
    // Written by fitPerson on the worker's thread before the result it
    // belongs to is handed over; read once take() has returned it.
    struct Fitted {
        int ok = 0;
        FleshFit fit;
        std::string why;
    } fitted_;
    // The face to fit on, written before its frame is offered and read by
    // fitPerson and startOn.
    FaceBox toFit_;
    int fitDue_ = 0;
    // Frames after an offer at which a file's result is taken.
    int takeAfter_ = 0;
    FrameResult nobody_;
    State state_ = State::looking;
    long lastOffer_ = -1000000;
    int pending_ = 0;
    // Looks over the whole picture so far.
    long looks_ = 0;
    // Checks offered while tracking.
    long checks_ = 0;
    int sinceHead_ = 0;
    int misses_ = 0;
    // Where the head was after the last tracked frame.
    int headKnown_ = 0;
    double headU_ = 0, headV_ = 0;
};
