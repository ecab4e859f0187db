/*
 * Writes and reads 4 by 4 matrices as numbers separated by white space, and passes transforms
 * through that same form.
 */
#include "IvCamera/IvUtil.h"

#include <Inventor/SbLinear.h>
#include <Inventor/nodes/SoTransform.h>

std::ostream& IvUtil::printMatrix(std::ostream& os, const SbMatrix& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) os << m[i][j] << " ";
    return os << std::endl;
}

std::istream& IvUtil::scanMatrix(std::istream& is, SbMatrix& m) {
    // When the input ends early or is malformed, the elements read so far have already replaced
    // those of m.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) is >> m[i][j];
    return is;
}

std::ostream& IvUtil::printTransform(std::ostream& os, const SoTransform& t) {
    // Scale orientation and centre are taken as identity and origin.
    SbMatrix m;
    m.setTransform(t.translation.getValue(), t.rotation.getValue(), t.scaleFactor.getValue(),
                   SbRotation::identity(), SbVec3f(0, 0, 0));
    return printMatrix(os, m);
}

std::istream& IvUtil::scanTransform(std::istream& is, SoTransform& t) {
    SbMatrix m;
    // A failed read leaves the transform as it was, and the caller sees the failure in the stream.
    if (scanMatrix(is, m)) t.setMatrix(m);
    return is;
}
