#pragma once
// One camera of the stereo demo as a frame source: "demo3d:left" or
// "demo3d:right", with an optional size and rate as for "demo"
// ("demo3d:left:WxH", "demo3d:right@30", "demo3d:left:WxH@FPS").
//
// Unpaced, frame n is scene frame n, so two servers reading the two views
// see the same moment in frames of the same number. Paced, the rate is tied
// to the wall clock: scene frame k is due at k / FPS seconds after the Unix
// epoch, so two servers started at different times still show the same
// scene at the same moment, like two cameras on one trigger. A grab hands
// out the newest frame due, or waits for the next one; frame numbers count
// from each source's own start.
#include <memory>
#include <string>

#include "vlImage/vlDemo3dScene.h"
#include "vlImage/vlFrameSource.h"

class vlDemo3dSource : public vlFrameSource {
  public:
    // True for names that start "demo3d" (the caller then parses them).
    static bool isName(const std::string& name);
    // Parses the name; 1 with `why` when it is not of the forms above.
    static int parse(const std::string& name, int& camera, int& w, int& h, double& fps,
                     std::string& why);

    vlDemo3dSource(const std::string& name, int camera, int w, int h, double fps = 0);

    const vlDemo3dScene* getScene() const { return scene_.get(); }
    // The scene frame last rendered.
    long getSceneFrame() const { return last_; }

  protected:
    int onZoom(std::string& why) override;
    int onStart(int nbuffers, std::string& why) override;
    Fill fill(unsigned char* uyvy, std::string& why) override;
    Fill redo(unsigned char* uyvy, std::string& why) override;

  private:
    std::unique_ptr<vlDemo3dScene> scene_;
    int camera_;
    long last_ = 0;
    long first_ = -1;  // paced: the scene frame the source started at
    double fps_ = 0;
};
