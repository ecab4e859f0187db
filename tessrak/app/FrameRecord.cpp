#include "tessrak/app/FrameRecord.h"

#include "DivozAdor/qmVectorRef.h"
#include "tessrak/app/Person.h"
#include "tessrak/tracker/BlobMan.h"

int fillFrameRecord(Person& person, BlobMan& blobMan, int processed, int processStatus,
                    long frameCount, long timeSec, long timeUsec) {
    // Head, left hand, right hand: parts 0, 1, 2.
    person.confidence.head = processed ? blobMan.confidence[0] : 0;
    person.confidence.leftHand = processed ? blobMan.confidence[1] : 0;
    person.confidence.rightHand = processed ? blobMan.confidence[2] : 0;
    if (!processed || blobMan.mode == 0 || processStatus != 0) {
        person.setInvalid(frameCount, timeSec, timeUsec, blobMan.personExists);
        return 0;
    }
    if (BlobMan::partialMode) {
        person.setInvalid(frameCount, timeSec, timeUsec, blobMan.personExists);
        int any = 0;
        for (int i = 0; i < 3; ++i) {
            if (!blobMan.partValid[i]) continue;
            person.setPart(i, blobMan.getBlobMean_Pics(i));
            any = 1;
        }
        return any;
    }
    person.set(frameCount, timeSec, timeUsec, blobMan.personExists, blobMan.getBlobMean_Pics(0),
               blobMan.getBlobMean_Pics(1), blobMan.getBlobMean_Pics(2));
    return 1;
}
