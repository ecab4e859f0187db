#pragma once
// The representation of a camera in a world view: a small frustum glyph
// placed where the camera is. When driving, the glyph follows the camera's
// interior orientation and coordinate transform on every change.
class SoPerspectiveCamera;
class SoTransform;
class SoSeparator;
class SoCoordinate3;
class SoFieldSensor;
class SoSensor;

class IvCameraRep {
  public:
    IvCameraRep();
    ~IvCameraRep();
    IvCameraRep(const IvCameraRep&) = delete;
    IvCameraRep& operator=(const IvCameraRep&) = delete;

    void attachInteriorOrientation(SoPerspectiveCamera* camera);
    void attachCoordinateTransform(SoTransform* transform);
    void driveInteriorOrientation(SoPerspectiveCamera* camera);
    void driveCoordinateTransform(SoTransform* transform);
    void setSize(int height, int width);

    // The glyph, to be added to a world scene.
    SoSeparator* getSceneGraph() const { return root_; }
    void update();

  private:
    static void changed(void* data, SoSensor*);

    SoPerspectiveCamera* camera_ = nullptr;
    SoTransform* transform_ = nullptr;
    SoSeparator* root_;
    SoTransform* placement_;
    SoCoordinate3* frustum_;
    SoFieldSensor* cameraSensor_ = nullptr;
    SoFieldSensor* transformSensor_ = nullptr;
    float aspect_ = 4.0f / 3.0f;
};
