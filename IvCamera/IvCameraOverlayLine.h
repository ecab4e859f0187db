#pragma once
class SoSeparator;
class SoColorIndex;
class SoCoordinate3;
class SoIndexedLineSet;

// One overlay line: separator { colour index, two points, line set 0 1 -1 }.
class IvCameraOverlayLine {
  public:
    IvCameraOverlayLine(float x0, float y0, float x1, float y1, int colour);
    ~IvCameraOverlayLine();
    IvCameraOverlayLine(const IvCameraOverlayLine&) = delete;
    IvCameraOverlayLine& operator=(const IvCameraOverlayLine&) = delete;

    void set(float x0, float y0, float x1, float y1, int colour);
    // Line colours are 1 to 6; anything else draws in colour 1.
    static int clampColour(int colour) { return colour >= 1 && colour <= 6 ? colour : 1; }

    SoSeparator* separator;
    SoColorIndex* colorIndex;
    SoCoordinate3* coords;
    SoIndexedLineSet* lineSet;
};
