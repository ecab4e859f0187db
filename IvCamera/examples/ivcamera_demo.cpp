// Shows a small 3-D scene through an IvCamera, with a blob's axes and a text
// line on the overlay. With -o FILE.ppm the view is rendered hidden and saved.
#include <Inventor/nodes/SoCone.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransform.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "IvCamera/IvCamera.h"
#include "IvCamera/IvRenderArea.h"
#include "IvCamera/IvWindow.h"

namespace {

// The returned root has no reference yet; the view takes the first one in setSceneGraph.
SoSeparator* makeScene() {
    auto* root = new SoSeparator;
    root->addChild(new SoDirectionalLight);
    auto* mat = new SoMaterial;
    mat->diffuseColor.setValue(0.8f, 0.6f, 0.2f);
    root->addChild(mat);
    auto* a = new SoTransform;
    a->translation.setValue(-0.4f, 0, 4);
    a->rotation.setValue(SbVec3f(1, 1, 0), 0.6f);
    root->addChild(a);
    auto* cube = new SoCube;
    cube->width = cube->height = cube->depth = 0.6f;
    root->addChild(cube);
    // Transforms accumulate under one separator, so this offset is measured in the frame already
    // moved and turned for the cube.
    auto* b = new SoTransform;
    b->translation.setValue(0.9f, -0.2f, 2.5f);  // up, in a y-down world
    root->addChild(b);
    auto* cone = new SoCone;
    cone->bottomRadius = 0.3f;
    cone->height = 0.6f;
    root->addChild(cone);
    return root;
}

bool writePpm(const char* path, const std::vector<uint8_t>& rgb, int w, int h) {
    // Binary mode keeps pixel bytes that equal a newline from being translated on platforms that
    // do so.
    std::ofstream os(path, std::ios::binary);
    os << "P6\n" << w << " " << h << "\n255\n";
    os.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<bool>(os);
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        // A trailing -o without a file name fails this test and ends in the usage message.
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [-o image.ppm]\n", argv[0]);
            return 1;
        }
    }
    const int w = 640, h = 480;
    IvWindow window(w, h, "IvCamera", out == nullptr);
    if (!window.ok()) {
        std::fprintf(stderr, "ivcamera_demo: no OpenGL window: %s\n", window.error().c_str());
        return 1;
    }
    // Declared after the window and therefore destroyed before it, so the window is there for as
    // long as the camera may draw.
    IvCamera cam(&window);
    cam.setInteriorOrientation(0.5f);
    cam.setSize(h, w, 0, 0);
    cam.view.setSceneGraph(makeScene());
    // A blob at the projection of the cube's centre, its first axis tilted.
    SbVec3f centre(-0.4f, 0, 4);
    // With the 0.5 set above, x becomes -0.4 / (1 + 0.5 * 4) = -0.133 and y stays 0.
    SbVec2f uv = cam.getProjection(centre);
    // Index -1 asks for a new blob. The half axes are two standard deviations long: 2 *
    // sqrt(0.004) = 0.126 along (0.8, 0.6) and 2 * sqrt(0.001) = 0.063 across it.
    cam.drawBlob(-1, uv[0], uv[1], 0.8f, 0.6f, 0.004f, 0.001f);
    int t = cam.overlay.newTextField();
    cam.overlay.setText(t, "blob 0: head");
    IvRenderArea* area = cam.view.getRenderArea();
    if (out) {
        std::vector<uint8_t> rgb;
        // The order matters: pixels are read from the back buffer that render has just filled,
        // with no swap in between.
        if (!area->render() || !area->readPixels(rgb) || !writePpm(out, rgb, w, h)) {
            std::fprintf(stderr, "ivcamera_demo: cannot render or write %s\n", out);
            return 1;
        }
        return 0;
    }
    for (bool running = true; running;) {
        SDL_Event e;
        // Drains the event queue before each frame. A quit event still lets the current frame be
        // drawn, and the loop ends after it.
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) running = false;
        area->redraw();
        // The pause holds the loop to at most about 33 frames per second.
        SDL_Delay(30);
    }
    return 0;
}
