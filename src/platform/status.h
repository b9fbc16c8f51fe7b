// The one way the engine reports whether an operation worked. Functions that
// can fail return a Status; the public return codes are made from it only at
// the exported functions, and the system's codes only inside the platform
// layer. Functions that answer a count, a value or a yes/no question keep
// returning those.
#pragma once

#include <cstdint>

namespace tessel {

enum class [[nodiscard]] Status : int32_t{
    Ok = 0,
    OutOfMemory,      // an allocation failed
    Malformed,        // the input breaks its grammar or is truncated
    LimitReached,     // a size, depth or count bound was met
    Io,               // the system failed to open, read, write or close
    NotFound,         // a named file, element or resource is absent
    Unsupported,      // well formed but not something this engine handles
    InvalidArgument,  // a caller passed null or a value out of range
    Cancelled,        // stopped on request before finishing
    TimedOut,         // a wait ended before its event
};

// A short fixed name ("Ok", "OutOfMemory", ...) for messages and tests.
const char *statusName(Status status);

// Evaluates expr once; returns its Status from the calling function unless
// it is Ok.
#define TESSEL_TRY(expr)                                                       \
    do {                                                                       \
        ::tessel::Status tesselTryStatus_ = (expr);                            \
        if (tesselTryStatus_ != ::tessel::Status::Ok) return tesselTryStatus_; \
    } while (0)

// Ok when condition holds, otherwise returns failure from the calling
// function.
#define TESSEL_CHECK(condition, failure)    \
    do {                                    \
        if (!(condition)) return (failure); \
    } while (0)

}  // namespace tessel
