/*
 * Declares a text line that holds its nodes through a single reference on root and leaves them
 * open to direct access.
 */
#pragma once
class SoSeparator;
class SoTransform;
class SoColorIndex;
class SoText2;

// One overlay text line: root { position, colour index, text }.
class IvCameraTextField {
  public:
    IvCameraTextField();
    ~IvCameraTextField();
    IvCameraTextField(const IvCameraTextField&) = delete;
    IvCameraTextField& operator=(const IvCameraTextField&) = delete;

    void setText(const char* text);
    void setColor(int index);
    void setLocation(float x, float y);

    SoSeparator* root;
    // These three are children of root and are released with it.
    SoTransform* transform;
    SoColorIndex* colorIndex;
    SoText2* text;
};
