#pragma once
// The view of one camera: a render area on the parent window showing the
// scene through the camera's interior orientation and coordinate transform.
class IvRenderArea;
class IvWindow;
class SoNode;
class SoPerspectiveCamera;
class SoSeparator;
class SoTransform;

class IvCameraView {
  public:
    explicit IvCameraView(IvWindow* parent);  // parent may be null: nothing is drawn
    ~IvCameraView();
    IvCameraView(const IvCameraView&) = delete;
    IvCameraView& operator=(const IvCameraView&) = delete;

    void attachInteriorOrientation(SoPerspectiveCamera* camera);
    void attachCoordinateTransform(SoTransform* transform);
    // Image height and width in pixels, then the window position.
    void setSize(int height, int width, int x, int y);
    // The world scene shown through the camera.
    void setSceneGraph(SoNode* scene);
    IvRenderArea* getRenderArea() const { return area_; }

  private:
    void rebuild();

    IvRenderArea* area_;
    SoSeparator* root_;
    SoPerspectiveCamera* camera_ = nullptr;
    SoTransform* transform_ = nullptr;
    SoNode* scene_ = nullptr;
};
