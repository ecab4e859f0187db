#pragma once
#include <istream>
#include <ostream>

class SbMatrix;
class SoTransform;

// Text I/O of Inventor matrices (16 numbers in row order on one line) and of
// transforms (as the matrix of translation, rotation and scale).
class IvUtil {
  public:
    static std::ostream& printMatrix(std::ostream& os, const SbMatrix& m);
    static std::istream& scanMatrix(std::istream& is, SbMatrix& m);
    static std::ostream& printTransform(std::ostream& os, const SoTransform& t);
    static std::istream& scanTransform(std::istream& is, SoTransform& t);
};
