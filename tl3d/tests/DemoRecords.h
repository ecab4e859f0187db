#pragma once
// What two perfect trackers would publish for the stereo demo: each part's
// projected truth as a record of the tracking service (floats, as on the
// wire), stamped at 30 frames/s from `epoch` seconds.
#include "tessrak/service/tlTypes.h"
#include "vlImage/vlDemo3dScene.h"

namespace tltest {

inline tlImagePoint toPoint(const vlDemoPart& p) {
    return tlImagePoint{1,
                        static_cast<float>(p.u),
                        static_cast<float>(p.v),
                        static_cast<float>(p.suu),
                        static_cast<float>(p.svv),
                        static_cast<float>(p.suv)};
}

inline tlPerson demoRecord(int camera, long n, int epoch = 1000) {
    static const vlDemo3dScene views[2] = {{vlDemo3dScene::Left, 64, 48, 1},
                                           {vlDemo3dScene::Right, 64, 48, 1}};
    const vlDemoTruth t = views[camera].pictureTruth(n);
    tlPerson p{};
    p.frameNumber = static_cast<int32_t>(n);
    p.timestampSec = static_cast<int32_t>(epoch + n / 30);
    p.timestampUsec = static_cast<int32_t>((n % 30) * 33333);
    p.personExists = 1;
    p.head = toPoint(t.part[vlDemo3dScene::Head]);
    p.leftHand = toPoint(t.part[vlDemo3dScene::LeftHand]);
    p.rightHand = toPoint(t.part[vlDemo3dScene::RightHand]);
    return p;
}

}  // namespace tltest
