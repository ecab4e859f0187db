#include "tl3d/Viewer.h"

#include <Inventor/SbLinear.h>
#include <Inventor/nodes/SoBaseColor.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSphere.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoText2.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/nodes/SoTranslation.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "IvCamera/IvCamera.h"
#include "IvCamera/IvRenderArea.h"
#include "IvCamera/IvWindow.h"

namespace {

// The observer at the start: above, behind and to the right of the
// cameras, looking at where a person stands; a wide lens so that cameras and
// person both show. It orbits the target, nearer or farther.
const double kEye[3] = {1.0, -0.8, -0.7};
const double kTarget[3] = {0.1, 0.0, 1.0};
constexpr float kObserverBeta = 1.6f;
constexpr double kDegree = M_PI / 180;
// Frusta are drawn this far out (rig units).
constexpr double kFrustumDepth = 0.8;
// The floor grid: lines every half metre, 1.2 m below the left camera.
constexpr double kGridStep = 0.5, kFloor = 1.2;
constexpr int kGridLines = 9;
// Turn per key press and per pixel dragged; zoom per key press or wheel step.
constexpr double kKeyTurn = 5, kDragTurn = 0.4, kZoomStep = 0.9;

const float kPartColour[Frame3d::PartCount][3] = {
    {1.0f, 0.9f, 0.1f},   // head: yellow
    {0.1f, 0.85f, 0.1f},  // left hand: green
    {0.15f, 0.3f, 1.0f},  // right hand: blue
};

void normalise(double v[3]) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= n;
}

// World-to-camera rotation (rows: the camera's axes in the world) of an
// observer at eye looking at kTarget, y down in the picture as in the world.
void observerRotation(const double eye[3], double r[9]) {
    double z[3] = {kTarget[0] - eye[0], kTarget[1] - eye[1], kTarget[2] - eye[2]};
    normalise(z);
    double y[3] = {-z[1] * z[0], 1.0 - z[1] * z[1], -z[1] * z[2]};  // world down, made square to z
    normalise(y);
    const double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2],
                         y[0] * z[1] - y[1] * z[0]};
    for (int i = 0; i < 3; ++i) {
        r[i] = x[i];
        r[3 + i] = y[i];
        r[6 + i] = z[i];
    }
}

// One camera's frustum: its centre, the four corners of the picture at
// kFrustumDepth, all given in the world by camera-to-world (a, c).
SoSeparator* frustum(const double a[9], const double c[3], double beta, const float colour[3]) {
    auto* sep = new SoSeparator;
    auto* col = new SoBaseColor;
    col->rgb.setValue(colour[0], colour[1], colour[2]);
    sep->addChild(col);
    auto* style = new SoDrawStyle;
    style->lineWidth = 2;
    sep->addChild(style);
    const double hx = 0.5 * beta * kFrustumDepth, hy = 0.375 * beta * kFrustumDepth;
    const double local[5][3] = {{0, 0, 0},
                                {-hx, -hy, kFrustumDepth},
                                {hx, -hy, kFrustumDepth},
                                {hx, hy, kFrustumDepth},
                                {-hx, hy, kFrustumDepth}};
    SbVec3f w[5];
    for (int k = 0; k < 5; ++k) {
        float p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<float>(a[3 * i] * local[k][0] + a[3 * i + 1] * local[k][1] +
                                      a[3 * i + 2] * local[k][2] + c[i]);
        w[k].setValue(p[0], p[1], p[2]);
    }
    // Four edges from the centre, then the picture's rectangle.
    const int order[13] = {0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 3, 4, 1};
    auto* coords = new SoCoordinate3;
    for (int k = 0; k < 13; ++k) coords->point.set1Value(k, w[order[k]]);
    sep->addChild(coords);
    auto* lines = new SoLineSet;
    const int counts[5] = {2, 2, 2, 2, 5};
    for (int k = 0; k < 5; ++k) lines->numVertices.set1Value(k, counts[k]);
    sep->addChild(lines);
    return sep;
}

// A word at a world point, in the frustum's colour.
SoSeparator* label(const char* text, const double at[3], const float colour[3]) {
    auto* sep = new SoSeparator;
    auto* col = new SoBaseColor;
    col->rgb.setValue(colour[0], colour[1], colour[2]);
    sep->addChild(col);
    auto* place = new SoTranslation;
    place->translation.setValue(static_cast<float>(at[0]), static_cast<float>(at[1]),
                                static_cast<float>(at[2]));
    sep->addChild(place);
    auto* words = new SoText2;
    words->string.setValue(text);
    sep->addChild(words);
    return sep;
}

// Grey lines every kGridStep on the floor, centred under the cameras and
// running forward from them.
SoSeparator* floorGrid() {
    auto* sep = new SoSeparator;
    auto* col = new SoBaseColor;
    col->rgb.setValue(0.35f, 0.35f, 0.35f);
    sep->addChild(col);
    auto* coords = new SoCoordinate3;
    auto* lines = new SoLineSet;
    const float half = static_cast<float>(kGridStep * (kGridLines - 1) / 2);
    const float depth = static_cast<float>(kGridStep * (kGridLines - 1));
    const float y = static_cast<float>(kFloor);
    int n = 0;
    for (int k = 0; k < kGridLines; ++k) {
        const float a = static_cast<float>(k * kGridStep);
        coords->point.set1Value(n++, -half, y, a);  // across
        coords->point.set1Value(n++, half, y, a);
        coords->point.set1Value(n++, a - half, y, 0);  // forward
        coords->point.set1Value(n++, a - half, y, depth);
        lines->numVertices.set1Value(2 * k, 2);
        lines->numVertices.set1Value(2 * k + 1, 2);
    }
    sep->addChild(coords);
    sep->addChild(lines);
    return sep;
}

}  // namespace

Viewer::Viewer(int width, int height) : width_(width), height_(height) { reset(); }

void Viewer::reset() {
    const double d[3] = {kEye[0] - kTarget[0], kEye[1] - kTarget[1], kEye[2] - kTarget[2]};
    distance_ = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    yaw_ = std::atan2(d[0], -d[2]) / kDegree;
    pitch_ = std::asin(-d[1] / distance_) / kDegree;
    placeObserver();
}

void Viewer::orbit(double yawDegrees, double pitchDegrees) {
    yaw_ = std::remainder(yaw_ + yawDegrees, 360.0);
    // Not over the top: the picture's up would flip.
    pitch_ = std::clamp(pitch_ + pitchDegrees, -85.0, 85.0);
    placeObserver();
}

void Viewer::zoom(double factor) {
    distance_ = std::clamp(distance_ * factor, 0.2, 50.0);
    placeObserver();
}

// x_cam = R (x - eye) - (0, 0, 1/beta): the camera model's frame has its
// origin on the image plane, 1/beta in front of the eye.
void Viewer::placeObserver() {
    if (!camera_) return;
    const double y = yaw_ * kDegree, p = pitch_ * kDegree;
    const double eye[3] = {kTarget[0] + distance_ * std::cos(p) * std::sin(y),
                           kTarget[1] - distance_ * std::sin(p),
                           kTarget[2] - distance_ * std::cos(p) * std::cos(y)};
    double r[9];
    observerRotation(eye, r);
    SbMatrix m = SbMatrix::identity();
    for (int i = 0; i < 3; ++i) {
        double t = -(r[3 * i] * eye[0] + r[3 * i + 1] * eye[1] + r[3 * i + 2] * eye[2]);
        if (i == 2) t -= 1.0 / kObserverBeta;
        // Inventor multiplies row vectors: the matrix is the transpose.
        for (int j = 0; j < 3; ++j) m[j][i] = static_cast<float>(r[3 * i + j]);
        m[3][i] = static_cast<float>(t);
    }
    camera_->transform->setMatrix(m);
}

void Viewer::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            break;
        case SDL_KEYDOWN:
            switch (e.key.keysym.sym) {
                case SDLK_q:
                case SDLK_ESCAPE:
                    closed_ = true;
                    break;
                case SDLK_LEFT:
                    orbit(-kKeyTurn, 0);
                    break;
                case SDLK_RIGHT:
                    orbit(kKeyTurn, 0);
                    break;
                case SDLK_UP:
                    orbit(0, kKeyTurn);
                    break;
                case SDLK_DOWN:
                    orbit(0, -kKeyTurn);
                    break;
                case SDLK_PLUS:
                case SDLK_EQUALS:
                case SDLK_KP_PLUS:
                    zoom(kZoomStep);
                    break;
                case SDLK_MINUS:
                case SDLK_KP_MINUS:
                    zoom(1 / kZoomStep);
                    break;
                case SDLK_r:
                case SDLK_HOME:
                    reset();
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.state & SDL_BUTTON_LMASK)
                orbit(kDragTurn * e.motion.xrel, kDragTurn * e.motion.yrel);
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.y != 0) zoom(std::pow(kZoomStep, e.wheel.y));
            break;
        default:
            break;
    }
}

Viewer::~Viewer() {
    camera_.reset();
    window_.reset();
}

std::unique_ptr<Viewer> Viewer::create(const StereoRig& rig, bool shown, std::string& why) {
    std::unique_ptr<Viewer> v(new Viewer(defaultWidth, defaultHeight));
    v->window_ = std::make_unique<IvWindow>(v->width_, v->height_, "tl3d", shown);
    if (!v->window_->ok()) {
        why = "--view: no OpenGL window (" + v->window_->error() + ")";
        return nullptr;
    }
    v->camera_ = std::make_unique<IvCamera>(v->window_.get());
    v->build(rig);
    return v;
}

void Viewer::build(const StereoRig& rig) {
    camera_->setInteriorOrientation(kObserverBeta);
    camera_->setSize(height_, width_, 0, 0);
    placeObserver();

    auto* scene = new SoSeparator;
    auto* light = new SoDirectionalLight;
    light->direction.setValue(-0.3f, 0.6f, 1.0f);  // from above and behind the observer
    scene->addChild(light);
    // Left camera at the origin; the right one's centre is -R' T, its axes R'.
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, origin[3] = {0, 0, 0};
    double rt[9], cr[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rt[3 * i + j] = rig.R[3 * j + i];
    for (int i = 0; i < 3; ++i)
        cr[i] = -(rt[3 * i] * rig.T[0] + rt[3 * i + 1] * rig.T[1] + rt[3 * i + 2] * rig.T[2]);
    const float white[3] = {1, 1, 1}, magenta[3] = {1, 0.3f, 1};
    auto* frusta = new SoSeparator;
    auto* unlit = new SoLightModel;
    unlit->model = SoLightModel::BASE_COLOR;
    frusta->addChild(unlit);
    frusta->addChild(frustum(identity, origin, rig.betaLeft, white));
    frusta->addChild(frustum(rt, cr, rig.betaRight, magenta));
    // Each camera named just above its centre.
    const double leftLabel[3] = {0, -labelLift, 0},
                 rightLabel[3] = {cr[0], cr[1] - labelLift, cr[2]};
    frusta->addChild(label("left", leftLabel, white));
    frusta->addChild(label("right", rightLabel, magenta));
    frusta->addChild(floorGrid());
    scene->addChild(frusta);

    for (int p = 0; p < Frame3d::PartCount; ++p) {
        partSwitch_[p] = new SoSwitch;
        partSwitch_[p]->whichChild = SO_SWITCH_NONE;
        auto* sep = new SoSeparator;
        auto* mat = new SoMaterial;
        mat->diffuseColor.setValue(kPartColour[p][0], kPartColour[p][1], kPartColour[p][2]);
        mat->emissiveColor.setValue(0.45f * kPartColour[p][0], 0.45f * kPartColour[p][1],
                                    0.45f * kPartColour[p][2]);
        sep->addChild(mat);
        partPlace_[p] = new SoTransform;
        sep->addChild(partPlace_[p]);
        sep->addChild(new SoSphere);
        partSwitch_[p]->addChild(sep);
        scene->addChild(partSwitch_[p]);
    }
    camera_->view.setSceneGraph(scene);
    textField_ = camera_->overlay.newTextField();
}

bool Viewer::show(const Frame3d& frame, long pairs, double t) {
    for (int p = 0; p < Frame3d::PartCount; ++p) {
        if (!frame.measured[p].valid) {
            partSwitch_[p]->whichChild = SO_SWITCH_NONE;
            continue;
        }
        partSwitch_[p]->whichChild = 0;
        const double* x = frame.position[p];
        partPlace_[p]->translation.setValue(static_cast<float>(x[0]), static_cast<float>(x[1]),
                                            static_cast<float>(x[2]));
        // Two near views fix a blob's width and height but hardly its depth:
        // the ellipsoid takes its depth from its width. Two standard
        // deviations, within reason for a hand or a head.
        const double* c = frame.measured[p].cov;
        const double sx = std::clamp(2.0 * std::sqrt(std::max(0.0, c[0])), 0.02, 0.4);
        const double sy = std::clamp(2.0 * std::sqrt(std::max(0.0, c[1])), 0.02, 0.4);
        partPlace_[p]->scaleFactor.setValue(static_cast<float>(sx), static_cast<float>(sy),
                                            static_cast<float>(0.5 * (sx + sy)));
    }
    if (lastTime_ >= 0 && t > lastTime_) {
        const double now = (pairs - lastPairs_) / (t - lastTime_);
        rate_ = rate_ > 0 ? rate_ + 0.1 * (now - rate_) : now;
    }
    lastTime_ = t;
    lastPairs_ = pairs;
    char text[96];
    std::snprintf(text, sizeof text, "frame %ld  %.1f pairs/s", frame.frameNumber, rate_);
    text_ = text;
    camera_->overlay.setText(textField_, text);
    camera_->view.getRenderArea()->redraw();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    return !closed_;
}

bool Viewer::readPixels(std::vector<std::uint8_t>& rgb) const {
    // After a swap the back buffer holds nothing defined: draw it again.
    IvRenderArea* area = camera_->view.getRenderArea();
    return area->render() && area->readPixels(rgb);
}

void Viewer::project(const double x[3], double& col, double& row) const {
    SbVec3f w(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
    const SbVec2f uv = camera_->getProjection(w);
    // Image coordinates: 1.0 wide, 0.75 high, centred, y down.
    col = (uv[0] + 0.5) * width_;
    row = (uv[1] + 0.375) / 0.75 * height_;
}
