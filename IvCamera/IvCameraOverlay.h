#pragma once
#include <Inventor/SbColor.h>

class IvCameraOverlayLine;
class IvCameraTextField;
class IvRenderArea;
class SoSeparator;
class SoOrthographicCamera;
class SoLightModel;

// The 2-D overlay of a camera view: lines and text lines in image
// coordinates (1.0 wide, 0.75 high, centred, y downwards).
class IvCameraOverlay {
  public:
    static constexpr int maxOverlayLines = 1000;
    static constexpr int maxTextFields = 16;

    IvCameraOverlay();
    ~IvCameraOverlay();
    IvCameraOverlay(const IvCameraOverlay&) = delete;
    IvCameraOverlay& operator=(const IvCameraOverlay&) = delete;

    void attachTo(IvRenderArea* area);
    // The new line's index, or -1 when maxOverlayLines lines exist.
    int newLine(float x0, float y0, float x1, float y1, int colour);
    void redrawLine(int index, float x0, float y0, float x1, float y1, int colour);
    void eraseLines(int first);
    void setSize(int a, int b);
    // The new text line's index, or -1 when maxTextFields exist.
    int newTextField();
    void setText(int index, const char* text);

    IvCameraOverlayLine** lines;
    int lineCount;
    SoSeparator* root;
    SoOrthographicCamera* overlayCamera;
    SoLightModel* lightModel;
    SoSeparator* lineGroup;
    SbColor* colorMap;
    IvCameraTextField* textFields[maxTextFields];
    int textFieldCount;
    SoSeparator* textGroup;
};
