// A small user of DivozAdor, compiled for one precision and linked with
// either library by MixedPrecisionLink.cmake.
#include "DivozAdor/qmVector.h"

int main() {
    qmVector v(3);
    v.setConst(1);
    return v.getInnerProduct(v) == 3 ? 0 : 1;
}
