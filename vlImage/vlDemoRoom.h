#pragma once
// What the room scene adds to the demo: skin-coloured things in the room,
// its own choreography of the hands, and the light. Internal to the scene.
#include "vlImage/vlDemoPaint.h"

class vlDemoRoom {
  public:
    // Paints the room's skin-coloured things over the plain background;
    // `bottom` is the frame's height in units of its width.
    static void paint(vldemo::Painter& p, double bottom);
    // The hands' keys over one cycle.
    static const vldemo::HandKey* handKeys(int& count);
    // Light gain and white-balance shift (chroma units) at time t seconds
    // into a cycle of `cycle` seconds.
    static void light(double t, double cycle, double& gain, double& wbU, double& wbV);
};
