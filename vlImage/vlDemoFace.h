#pragma once
// The demo person's face, drawn so that a face detector takes it for one:
// hair framing it, dark eyes under a shaded brow ridge, brows, a lit nose
// bridge with a shadow down one side, nostrils and a mouth. Laid out in head
// units: the face's outline is the unit circle, x to the image's right, y
// down, before the head's own squeeze and rotation.
//
// Eyes, brows and mouth are not skin: their chroma keeps far from the flesh
// model. Shadows and sheen only shift the skin's brightness and keep it
// within the model, so the head's skin is the outline less those three kinds
// of feature, and its moments follow in closed form. Internal to the scene.
#include "vlImage/vlDemoPaint.h"

class vlDemoFace {
  public:
    enum Kind { Skin = 0, EyeWhite, Pupil, Brow, Mouth };
    struct Look {
        Kind kind;
        double lumaShift;  // on skin: shadow (< 0) or sheen (> 0)
    };

    // What the face shows at (x, y) inside the unit circle.
    static Look at(double x, double y);
    // Colour of a feature that is not skin.
    static const vldemo::Colour& colour(Kind kind);

    // The skin's area, centre and covariance (xx, yy, xy) in head units.
    static void skinMoments(double& area, double mean[2], double cov[3]);
};
