#pragma once
// The demo scene as a frame source. "demo" hands out frame n of the scene
// on the n-th grab, as fast as the caller grabs, so runs are repeatable frame
// for frame. "demo@FPS" behaves like a camera instead: frames come at that
// rate in real time, a grab waits for the next one and a slow caller gets
// the newest, skipping the rest. "demo:WxH" (or "demo:WxH@FPS") renders at
// W x H before zoom instead of 640 x 480. "demo:room" is the harder room
// scene, with the same size and rate forms ("demo:room:WxH@FPS").
#include <chrono>
#include <memory>

#include "vlImage/vlDemoScene.h"
#include "vlImage/vlFrameSource.h"

class vlDemoSource : public vlFrameSource {
  public:
    // Parses the name; 1 with `why` when it is not of the forms above.
    // `fps` is 0 for the unpaced scene; `kind`, when given, receives which
    // scene the name asks for.
    static int parse(const std::string& name, int& w, int& h, double& fps, std::string& why,
                     vlDemoScene::Kind* kind = nullptr);

    vlDemoSource(const std::string& name, int w, int h, double fps = 0,
                 vlDemoScene::Kind kind = vlDemoScene::Plain);

    // The scene being rendered (its size follows the zoom); null before start.
    const vlDemoScene* getScene() const { return scene_.get(); }

  protected:
    int onZoom(std::string& why) override;
    int onStart(int nbuffers, std::string& why) override;
    Fill fill(unsigned char* uyvy, std::string& why) override;
    Fill redo(unsigned char* uyvy, std::string& why) override;

  private:
    std::unique_ptr<vlDemoScene> scene_;
    vlDemoScene::Kind kind_;
    long last_ = 0;
    double fps_ = 0;
    std::chrono::steady_clock::time_point start_;
};
