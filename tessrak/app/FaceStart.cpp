#include "tessrak/app/FaceStart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "tessrak/app/TlFile.h"
#include "tessrak/face/FaceSkin.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FleshAdapter.h"
#include "tessrak/tracker/FleshFit.h"
#include "tessrak/tracker/StillBackground.h"
#include "tessrak/tracker/TrackingStep.h"
#include "vlImage/vliYUVImageRef.h"

int FaceStart::lookEvery = 10;
int FaceStart::checkEvery = 10;
int FaceStart::lostFrames = 30;
int FaceStart::unconfirmedFrames = 90;
int FaceStart::missesBeforeSearch = 3;
int FaceStart::resultAfter = 3;
double FaceStart::minRedness = -15;
double FaceStart::stillFace = 0.5;
int FaceStart::recheckEvery = 3;
int FaceStart::movedFrames = 30;
double FaceStart::livelier = 3;
double FaceStart::livelyMargin = 0.02;
double FaceStart::minLivelySize = 0.6;
int FaceStart::otherLooks = 3;
int FaceStart::otherNeighbours = 10;
double FaceStart::minChromaSd = 2;

namespace {

double centreU(const FaceBox& b) { return b.x + 0.5 * b.w; }
double centreV(const FaceBox& b) { return b.y + 0.5 * b.h; }

// A detector's box as the tracker holds a face.
FaceAnchor anchorOf(const FaceBox& b) {
    FaceAnchor a;
    a.known = 1;
    a.u = centreU(b);
    a.v = centreV(b);
    a.width = b.w;
    a.height = b.h;
    return a;
}

}  // namespace

int FaceStart::start(int width, int height, const std::string& folder, std::string& why) {
    worker_.setWork([this](const vliYUVImageRef& frame) { fitPerson(frame); });
    if (worker_.start(folder, width, height, why)) return 1;
    BlobMan::partialMode = 1;
    state_ = State::looking;
    blobMan_.face = FaceAnchor();
    nobody_.processed = 1;
    nobody_.options = TrackerOptions::current();
    return 0;
}

const FrameResult& FaceStart::run(vliYUVImageRef& image, long frame, TrackingStep& step, int live) {
    takeResult(frame, live);
    offer(image, frame, live);
    // A file's face is fitted on the frame its detection is taken on, as
    // its detection is waited for.
    if (!live) takeResult(frame, live);
    nobody_.frame = &image;
    if (state_ == State::looking) {
        step.watch(image);
        return nobody_;
    }

    blobMan_.face.age++;
    const FrameResult& result = step.run(image);
    double u, v;
    if (headAt(result, u, v)) {
        headKnown_ = 1;
        headU_ = u;
        headV_ = v;
        sinceHead_ = 0;
    } else {
        sinceHead_++;
    }
    // The person has gone, or what is tracked has long shown no face.
    if (sinceHead_ > lostFrames || blobMan_.face.age > unconfirmedFrames) {
        lose();
        return nobody_;
    }
    return result;
}

void FaceStart::offer(const vliYUVImageRef& image, long frame, int live) {
    if (fitDue_) {
        // The face just found, fitted on this frame beside the loop.
        if (!pending_ && worker_.offer(image, frame, FaceSearch(), !live, 0)) {
            // The looks keep their pace: the last offer stays the search's.
            fitDue_ = 0;
            pending_ = 1;
            takeAfter_ = 0;
        }
        return;
    }
    if (frame - lastOffer_ < (state_ == State::looking ? lookEvery : checkEvery)) return;
    FaceSearch search;
    // The tracked picture is often 320 x 240 with heads down to 15 px; the
    // cascade's boxes are a little narrower than the head. Faces below the
    // cascade's 24 px need the picture enlarged twice, at four times the
    // cost, so every third look over the whole picture is for them, and
    // for faces up to twice that size the first pass may miss.
    // The whole picture is searched for frontal faces only: the profile
    // passes would triple the cost.
    const int small = looks_ % 3 == 2;
    search.minFace = small ? 12 : 24;
    search.maxFace = small ? 48 : 0;
    search.profile = 0;
    // Now and then the whole picture while tracking, for a person livelier
    // than what is tracked (the head taken from a picture on the wall).
    const int recheck =
        state_ == State::tracking && recheckEvery > 0 && checks_ % recheckEvery == recheckEvery - 1;
    if (state_ == State::tracking && headKnown_ && misses_ < missesBeforeSearch && !recheck) {
        // Around the head, at about the face's size.
        double fw = std::max<double>(blobMan_.face.width, 12);
        search.minFace = std::max(8, int(0.6 * fw));
        search.maxFace = int(1.8 * fw) + 1;
        search.profile = 1;
        search.x = int(headU_ - 1.5 * fw);
        search.y = int(headV_ - 1.5 * fw);
        search.w = search.h = int(3 * fw);
        // A region cut at the picture's edge is still a region.
        if (search.x < 0) search.w += search.x, search.x = 0;
        if (search.y < 0) search.h += search.y, search.y = 0;
        if (search.w < 8 || search.h < 8) search.w = search.h = search.x = search.y = 0;
    }
    if (!pending_ && worker_.offer(image, frame, search, !live)) {
        lastOffer_ = frame;
        takeAfter_ = resultAfter;
        pending_ = 1;
        if (search.w <= 0) looks_++;
        if (state_ == State::tracking) checks_++;
    }
}

void FaceStart::takeResult(long frame, int live) {
    if (!pending_) return;
    if (live ? !worker_.take(result_)
             : frame < lastOffer_ + takeAfter_ || !worker_.take(result_, 1))
        return;
    pending_ = 0;
    const FaceResult& r = result_;
    if (!r.detected) {
        startOn();
        return;
    }
    if (state_ == State::looking) {
        fitOn(personAmong(r), r);
        return;
    }
    // The face on the head is the one nearest it within about half a face.
    const FaceBox* onHead = nullptr;
    double nearest = 0;
    for (int i = 0; i < r.count; i++) {
        const FaceBox& b = r.faces[i];
        double d = std::hypot(centreU(b) - headU_, centreV(b) - headV_);
        double reach = 0.6 * std::max<double>(b.w, blobMan_.face.width);
        if (headKnown_ && d < reach && (!onHead || d < nearest)) {
            onHead = &b;
            nearest = d;
        }
    }
    if (onHead) {
        confirm(*onHead);
        if (r.search.w <= 0 || r.search.h <= 0) {
            noteOthers(blobMan_.otherFaces, r, onHead);
            fitOn(livelierThan(r, *onHead), r);
        }
        return;
    }
    // A look over the whole picture in place of a check finds frontal faces
    // only: a head turned away is no miss.
    if (r.search.w <= 0 && misses_ < missesBeforeSearch) return;
    misses_++;
    // Only a search of the whole picture says the face is elsewhere.
    if (r.search.w <= 0 || r.search.h <= 0) fitOn(personAmong(r), r);
}

void FaceStart::noteOthers(OtherFaces& others, const FaceResult& r, const FaceBox* person) {
    // Seen again: the box is the new one's; new: a free place, else the
    // one unseen longest; unseen for a few looks: gone.
    for (int k = 0; k < others.count; ++k) others.faces[k].age++;
    for (int i = 0; i < r.count; i++) {
        const FaceBox& b = r.faces[i];
        // The person's own face, perhaps found twice; and the weak hits,
        // which are as often a hand as a face.
        if (person && std::fabs(centreU(b) - centreU(*person)) < person->w &&
            std::fabs(centreV(b) - centreV(*person)) < person->h)
            continue;
        if (b.neighbours < otherNeighbours) continue;
        const FaceAnchor a = anchorOf(b);
        int slot = -1;
        for (int k = 0; k < others.count && slot < 0; ++k)
            if (std::hypot(others.faces[k].u - a.u, others.faces[k].v - a.v) <
                0.5 * std::max<double>(a.width, others.faces[k].width))
                slot = k;
        if (slot < 0 && others.count < OtherFaces::most) slot = others.count++;
        if (slot < 0) {
            int oldest = 0;
            for (int k = 1; k < others.count; ++k)
                if (others.faces[k].age > others.faces[oldest].age) oldest = k;
            if (others.faces[oldest].age > 0) slot = oldest;
        }
        if (slot >= 0) others.faces[slot] = a;
    }
    int kept = 0;
    for (int k = 0; k < others.count; ++k)
        if (others.faces[k].age < otherLooks) others.faces[kept++] = others.faces[k];
    others.count = kept;
}

int FaceStart::isStill(const FaceBox& b) const {
    return background_ && background_->roomShare(b.x, b.y, b.w, b.h) >= stillFace;
}

const FaceBox* FaceStart::personAmong(const FaceResult& r) {
    int n = 0;
    for (int i = 0; i < r.count; i++) {
        const FaceBox& b = r.faces[i];
        if (isStill(b)) continue;
        moving_[n++] = b;
    }
    return personFace(moving_, n);
}

double FaceStart::movedAbout(const FaceBox& b) const {
    // Where the person's body and hands are: below and beside the face.
    const int x = int(b.x - 2.5 * b.w), y = int(b.y - 0.5 * b.h);
    return background_->movedShare(x, y, int(6 * b.w), int(5 * b.h), movedFrames);
}

const FaceBox* FaceStart::livelierThan(const FaceResult& r, const FaceBox& tracked) {
    if (!background_) return nullptr;
    const double here = movedAbout(tracked);
    const FaceBox* best = nullptr;
    double most = 0;
    for (int i = 0; i < r.count; i++) {
        const FaceBox& b = r.faces[i];
        if (&b == &tracked || b.w < minLivelySize * tracked.w) continue;
        const double there = movedAbout(b);
        if (there > livelier * here + livelyMargin && there > most) {
            best = &b;
            most = there;
        }
    }
    if (best && BlobMan::verbose)
        std::cerr << "tralvik: a livelier face at " << best->x << " " << best->y << " (" << most
                  << " of its surroundings moved against " << here << ")" << std::endl;
    return best;
}

void FaceStart::fitOn(const FaceBox* face, const FaceResult& r) {
    if (!face) return;
    toFit_ = *face;
    fitDue_ = 1;
    // The faces found beside it are others' from the start.
    pendingOthers_ = OtherFaces();
    noteOthers(pendingOthers_, r, face);
}

void FaceStart::fitPerson(const vliYUVImageRef& image) {
    fitted_.ok = 0;
    fitted_.why.clear();
    // The face was found a few frames ago; the cheeks are still under its
    // box.
    int box[4];
    faceSkinBox(toFit_, image.getWidth(), image.getHeight(), box);
    FleshFit& fit = fitted_.fit;
    fit = FleshFit();
    // The still room, not the model's narrowness, keeps the wall out.
    fit.minChromaSd = minChromaSd;
    TlFile model;
    std::string& why = fitted_.why;
    if (!fit.fit(image, box[0], box[1], box[2], box[3], why) &&
        fit.mean[2] - fit.mean[1] < minRedness) {
        char text[128];
        std::snprintf(text, sizeof text, "its colour (u %.0f, v %.0f) is no skin tone", fit.mean[1],
                      fit.mean[2]);
        why = text;
    }
    if (why.empty() && !model.setModel(fit.mean, fit.invCovariance).check(why)) fitted_.ok = 1;
}

int FaceStart::startOn() {
    // Fitted on the worker's thread (fitPerson) to the face of the result
    // just taken, so that the loop does not wait for it.
    if (!fitted_.ok) {
        if (BlobMan::verbose) std::cerr << "tralvik: face not taken: " << fitted_.why << std::endl;
        return 1;
    }
    const FaceBox& face = toFit_;
    const FleshFit& fit = fitted_.fit;
    fit.use();
    adapter_.start();
    blobMan_.restart();
    state_ = State::tracking;
    headKnown_ = 1;
    headU_ = centreU(face);
    headV_ = centreV(face);
    sinceHead_ = 0;
    confirm(face);
    blobMan_.otherFaces = pendingOthers_;
    char line[512];
    fit.describe(line, sizeof line);
    std::cerr << "tralvik: face at " << face.x << " " << face.y << " " << face.w << " " << face.h
              << ": " << line << std::endl;
    return 0;
}

void FaceStart::confirm(const FaceBox& face) {
    blobMan_.face = anchorOf(face);
    misses_ = 0;
}

void FaceStart::lose() {
    state_ = State::looking;
    blobMan_.face = FaceAnchor();
    blobMan_.otherFaces = OtherFaces();
    blobMan_.restart();
    headKnown_ = 0;
    misses_ = 0;
    sinceHead_ = 0;
}

int FaceStart::headAt(const FrameResult& result, double& u, double& v) {
    if (!result.valid[0]) return 0;
    const qmVectorRef& m = blobMan_.getBlobMean_Pics(0);
    // Back from picture coordinates (a share of the width about the centre).
    u = m[0] * blobMan_.imageWidth + blobMan_.imageCenter[0];
    v = m[1] * blobMan_.imageWidth + blobMan_.imageCenter[1];
    return 1;
}
