/*
 * Maps each estimate outcome to a string literal, which callers must not free.
 */
#include "qmNonlinearOptimize/noStatus.h"

const char* noStatusName(noStatus s) {
    switch (s) {
        case noStatus::NotRun:
            return "not run";
        case noStatus::Converged:
            return "converged";
        case noStatus::NotConverged:
            return "not converged";
        case noStatus::Singular:
            return "singular";
        case noStatus::Degenerate:
            return "degenerate";
        case noStatus::Uncertain:
            return "uncertain";
    }
    // Reached only by a value cast from outside the enumerators, so the result is never null.
    return "unknown";
}
