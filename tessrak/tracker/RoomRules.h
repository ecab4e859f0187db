#pragma once
// What a person in a cluttered room (-adapt) changes in the blob manager,
// as hooks the manager calls at fixed points of a frame. The base class is
// the tracker outside a room: every hook does nothing or answers as the
// plain rules do. roomRules() gives the room's version, which keeps its
// state (the clutter map, the hands' colours, each part's size when lost)
// in the manager it is made for.
#include <memory>

#include "DivozAdor/qmReal"

class Blob;
class BlobMan;
class qmGaussianRef;
struct PartRegion;
class vliYUVImageRef;

class RoomRules {
  public:
    virtual ~RoomRules() = default;

    // Initialisation. The seeds of head, left and right hand (in: the place
    // rule's choice); 0 to wait for the next frame.
    virtual int chooseSeeds(int[3], const vliYUVImageRef&) { return 1; }
    // The chosen seeds are the parts' centres themselves (no clustering).
    virtual bool seedsAreCentres() const { return false; }
    // A head found low with a hand steeply above it is swapped with it.
    virtual bool correctsLowHead() const { return true; }
    // The seeds already keep each part's identity after a lost frame.
    virtual bool seedsKeepIdentities() const { return false; }

    // After a frame tracked with all three parts apart.
    virtual void learnColours(const vliYUVImageRef&) {}
    // Takes the pixels of the parts in `which` (bit i for part i) off the
    // clutter; bit i set in the result when part i is left empty.
    virtual int dropClutter(int) { return 0; }
    // Takes a search region's pixels off the clutter.
    virtual void dropClutter(PartRegion&) {}
    // A lost part is looked for, and taken up, at about the size it left.
    virtual bool sizesOnReturn() const { return false; }
    // The regions taken as left and right hand have each other's colours.
    virtual bool handsSwapped(Blob&, Blob&, Blob&, const vliYUVImageRef&) const { return false; }
    // Squared distance (in a part's standard deviations a frame before)
    // beyond which grown pixels are not the part's; 0 keeps them all.
    virtual real pixelGate() const { return 0; }
    // Pixels two parts contest are a contact (else the room's flesh joining
    // parts far apart).
    virtual bool contact(const qmGaussianRef&, const qmGaussianRef&) const { return true; }
};

// The room's rules for one manager.
std::unique_ptr<RoomRules> roomRules(BlobMan& blobMan);
