#include "tessrak/app/FrameRecord.h"

#include "tessrak/app/Person.h"
#include "tessrak/tracker/BlobMan.h"

int fillFrameRecord(Person& person, BlobMan& blobMan, int processed, int processStatus,
                    long frameCount, long timeSec, long timeUsec) {
    if (!processed || blobMan.mode == 0 || processStatus != 0) {
        person.setInvalid(frameCount, timeSec, timeUsec, blobMan.personExists);
        return 0;
    }
    // Head, left hand, right hand: parts 0, 1, 2.
    person.set(frameCount, timeSec, timeUsec, blobMan.personExists, blobMan.getBlobMean_Pics(0),
               blobMan.getBlobMean_Pics(1), blobMan.getBlobMean_Pics(2));
    return 1;
}
