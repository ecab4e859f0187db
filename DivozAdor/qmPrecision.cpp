// The symbol that qmReal refers to in this build's precision (see there).
#include "DivozAdor/qmReal"

#ifdef QmDouble
extern "C" const int DivozAdor_built_for_double_precision_but_linked_with_float = 1;
#else
extern "C" const int DivozAdor_built_for_float_precision_but_linked_with_double = 1;
#endif
