/*
 * Defines the estimator interface's virtual destructor out of line, giving it one home.
 */
#include "qmNonlinearOptimize/noOptimizer.h"

noOptimizer::~noOptimizer() = default;
