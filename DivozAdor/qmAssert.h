// Precondition check that stays on in every build type (NDEBUG has no
// effect). A failed check writes
//   <source file>:<line>: <function>: Assertion `<expression>' failed.
// to standard error and aborts the process. Callers are responsible for
// shapes; a failure here is a programming error, never bad input.
#pragma once

[[noreturn]] void qmAssertFail(const char* expression, const char* file, int line,
                               const char* function);

#define qmAssert(expression)                            \
    (__builtin_expect(static_cast<bool>(expression), 1) \
         ? static_cast<void>(0)                         \
         : qmAssertFail(#expression, __FILE__, __LINE__, __func__))
