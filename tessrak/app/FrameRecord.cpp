#include "tessrak/app/FrameRecord.h"

#include "DivozAdor/qmVectorRef.h"
#include "tessrak/app/Person.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FrameResult.h"

int fillFrameRecord(Person& person, BlobMan& blobMan, const FrameResult& result, long frameCount,
                    long timeSec, long timeUsec) {
    // Head, left hand, right hand: parts 0, 1, 2.
    person.confidence.head = result.confidence[0];
    person.confidence.leftHand = result.confidence[1];
    person.confidence.rightHand = result.confidence[2];
    // The manager's flag says that the last initialisation saw flesh enough
    // for a person; a frame that publishes no part of one has nobody to
    // report, whatever that initialisation saw.
    if (!result.hasResult()) {
        person.setInvalid(frameCount, timeSec, timeUsec, 0);
        return 0;
    }
    if (result.options.partial) {
        person.setInvalid(frameCount, timeSec, timeUsec, result.personExists);
        for (int i = 0; i < 3; ++i)
            if (result.valid[i]) person.setPart(i, blobMan.getBlobMean_Pics(i));
        return 1;
    }
    person.set(frameCount, timeSec, timeUsec, result.personExists, blobMan.getBlobMean_Pics(0),
               blobMan.getBlobMean_Pics(1), blobMan.getBlobMean_Pics(2));
    return 1;
}
