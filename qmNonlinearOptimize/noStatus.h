#pragma once

// How an estimate ended.
enum class noStatus {
    NotRun,        // no estimate yet
    Converged,     // the residual or its relative change fell below the tolerance
    NotConverged,  // the step limit came first
    Singular,      // the normal matrix could not be inverted: the step was refused
    Degenerate,    // the data cannot determine the state (a non-finite residual, too few or
                   // ill-placed measurements)
    Uncertain      // converged, but the result's uncertainty exceeds the accuracy asked for
};

// "not run", "converged", "not converged", "singular", "degenerate",
// "uncertain".
const char* noStatusName(noStatus s);
