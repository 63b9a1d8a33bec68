/*
 * status.h - status codes of the platform stand-in layers.
 *
 * One table of named codes shared by every platform layer, compared by name.
 * status_name() gives the code's name for messages and test output.
 */
#pragma once

namespace platform {

enum class Status {
    Ok = 0,
    Failed,          // the operation did not succeed, reason unspecified
    InvalidHandle,   // the handle names no live object of the expected kind
    InvalidArgument, // a parameter is out of range or malformed
    NotFound,        // the named object, file or key does not exist
    AlreadyExists,   // the name is taken
    OutOfMemory,     // an allocation failed or would exceed a cap
    AccessDenied,    // the caller may not do this
    Unsupported,     // the back end cannot do this
    Timeout,         // a wait ran out of time
    EndOfData,       // a reader reached the end of its input
    Corrupt,         // input data is damaged
};

/* Answers the name of a status code, e.g. "InvalidHandle". Never null. */
const char *status_name(Status s);

} // namespace platform
