#pragma once
#include "DivozAdor/qmVectorRef.h"

class noErrorFunction;

// An estimator bound to one error function by init.
class noOptimizer {
  public:
    virtual ~noOptimizer();
    virtual void init(noErrorFunction& f) = 0;
    virtual qmVectorRef& estimate() = 0;
};
