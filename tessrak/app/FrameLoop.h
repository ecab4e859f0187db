#pragma once
// The server's frame loop: the capture, the blob manager, the published
// record, the results log and the window, owned for the whole run. start()
// sets them up for the first frame's size; step() runs one frame through
// grab, process, record, display and service, in that order.
#include "Useless/HowSlow.h"
#include "glDisplay/glDisplay.h"
#include "tessrak/app/FaceStart.h"
#include "tessrak/app/Person.h"
#include "tessrak/app/ProgressLine.h"
#include "tessrak/app/RecordWriter.h"
#include "tessrak/app/ResultOutputs.h"
#include "tessrak/app/StatusLine.h"
#include "tessrak/app/TralvikOptions.h"
#include "tessrak/app/WindowStrip.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FleshAdapter.h"
#include "tessrak/tracker/StillBackground.h"
#include "tessrak/tracker/TrackingStep.h"
#include "vlImage/vliRGBImage.h"
#include "vlImage/vliYUVImageRef.h"

class TlFile;

class FrameLoop {
  public:
    explicit FrameLoop(const TralvikOptions& options);
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // Starts the capture and takes the frame size from its first frame, opens
    // the window, sets up the blob manager with the file's flesh model and
    // opens the results log. 0 on success, 1 (reported) on failure; cell
    // sizes larger than the frame are left in Parse::Rejection() for the
    // usage to name.
    int start(const TlFile& tlFile);
    // One frame. Returns 0 once the run is over: -frames N reached, the
    // last frame of a video file done, or the window closed (q, Esc, its
    // close button). While the window's space key holds a file or the demo,
    // the last picture stays and no frame is taken.
    int step();
    // Closes the capture and the results log; the program's exit status.
    int finish();

  private:
    void showFrame();
    // A box dragged over the face: the flesh model fitted to it and the
    // tracker restarted. The key w: the model written to the configuration
    // file.
    void actOnInput();

    const TralvikOptions& options_;
    vliYUVImageRef iref_;
    vliRGBImage rgbImage_{0, 0};
    glDisplay gldpy_;
    BlobMan blobMan_;
    FleshAdapter fleshAdapter_;
    StillBackground stillBackground_;
    // The flesh model follows the light with -adapt, -room and -auto only;
    // with -still and -auto the tracker does not see the still room.
    TrackingStep trackingStep_{
        blobMan_,
        options_.adaptMode || options_.roomMode || options_.autoMode ? &fleshAdapter_ : nullptr,
        options_.autoMode || options_.stillMode ? &stillBackground_ : nullptr};
    FaceStart faceStart_{blobMan_, fleshAdapter_, &stillBackground_};
    // The result of every frame under -noproc.
    FrameResult notProcessed_;
    HowSlow howSlow_{25};
    Person person_;
    RecordWriter recordWriter_;
    ResultOutputs outputs_;
    ProgressLine progress_;
    StatusLine status_;
    WindowStrip strip_;
    // Space may hold the picture of a file or the demo, not of a camera.
    bool pausable_ = false;
    int frameCount_ = 0;
};
