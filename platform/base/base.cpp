/*
 * base.cpp - status names and rectangle arithmetic of the platform layers.
 */
#include <algorithm>

#include "platform/base/geometry.h"
#include "platform/base/status.h"

namespace platform {

const char *status_name(Status s)
{
    switch (s) {
    case Status::Ok: return "Ok";
    case Status::Failed: return "Failed";
    case Status::InvalidHandle: return "InvalidHandle";
    case Status::InvalidArgument: return "InvalidArgument";
    case Status::NotFound: return "NotFound";
    case Status::AlreadyExists: return "AlreadyExists";
    case Status::OutOfMemory: return "OutOfMemory";
    case Status::AccessDenied: return "AccessDenied";
    case Status::Unsupported: return "Unsupported";
    case Status::Timeout: return "Timeout";
    case Status::EndOfData: return "EndOfData";
    case Status::Corrupt: return "Corrupt";
    }
    return "Unknown";
}

Rect rect_intersect(const Rect &a, const Rect &b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top),
           std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

Rect rect_union(const Rect &a, const Rect &b)
{
    if (a.empty())
        return b.empty() ? Rect{} : b;
    if (b.empty())
        return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top),
                std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool rect_overlaps(const Rect &a, const Rect &b)
{
    return !rect_intersect(a, b).empty();
}

} // namespace platform
