#pragma once
// The demo scene as a frame source: frame n of the scene on the n-th grab,
// as fast as the caller grabs, so runs are repeatable frame for frame.
// "demo" renders at 640 x 480 before zoom; "demo:WxH" at another size.
#include <memory>

#include "vlImage/vlDemoScene.h"
#include "vlImage/vlFrameSource.h"

class vlDemoSource : public vlFrameSource {
  public:
    // Parses the name ("demo" or "demo:WxH"); 1 with `why` on a bad size.
    static int parseSize(const std::string& name, int& w, int& h, std::string& why);

    vlDemoSource(const std::string& name, int w, int h);

    // The scene being rendered (its size follows the zoom); null before start.
    const vlDemoScene* getScene() const { return scene_.get(); }

  protected:
    int onZoom(std::string& why) override;
    int onStart(int nbuffers, std::string& why) override;
    Fill fill(unsigned char* uyvy, std::string& why) override;
    Fill redo(unsigned char* uyvy, std::string& why) override;

  private:
    std::unique_ptr<vlDemoScene> scene_;
    long last_ = 0;
};
