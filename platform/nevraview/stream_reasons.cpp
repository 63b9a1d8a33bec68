/*
 * stream_reasons.cpp - the reasons a stream read failed, for a person
 * (stream_reasons.h).
 */
#include "platform/nevraview/stream_reasons.h"

#include <cstring>

#include "platform/nevraview/document_files.h"

namespace {

/* The toolkit's words for a file that ran out before its end, the same
 * for a file cut short and for one whose read failed. */
constexpr char kReadPastEnd[] = "read past end of file";

/* Why a reference is refused. */
constexpr char kRefusedBecause[] =
    "a file is read only by a relative name inside the folder of the file that refers to it";

} // namespace

TK_Status ReasonToolkit::OpenFile(char const *name, bool write)
{
    if (!write && name != nullptr) {
        if (mFirstFile.empty())
            mFirstFile = name;
        mReading = mFirstFile == name ? std::string() : std::string(name);
    }
    mOpenFailed = !write && name != nullptr;
    TK_Status const status = HStreamFileToolkit::OpenFile(name, write);
    mOpenFailed = false;
    if (!write && name != nullptr) {
        mOpened = status == TK_Normal;
        mBytesRead = 0;
    }
    if (status != TK_Normal && !write && name != nullptr) {
        // The toolkit's "file open failure" says neither which file nor why.
        std::string const why = UnreadableFileReason(name);
        std::string const said = why.empty() ? std::string("cannot be opened") : why;
        mReason = mReading.empty() ? said : "the file it refers to, \"" + mReading + "\", cannot be read: " + said;
        mReasonFile = mReading;
    }
    return status;
}

TK_Status ReasonToolkit::ReadBuffer(char *buffer, int size, int &amount)
{
    TK_Status const status = HStreamFileToolkit::ReadBuffer(buffer, size, amount);
    if (status == TK_Normal && amount > 0)
        mBytesRead += static_cast<uint64_t>(amount);
    return status;
}

TK_Status ReasonToolkit::Error(char const *message) const
{
    if (message != nullptr && *message && !mOpenFailed) {
        // A file that gave nothing at all fails first for running out and
        // then for its missing header; both are said of it as it is.
        bool const empty = mOpened && mBytesRead == 0;
        bool const ran_out = std::strcmp(message, kReadPastEnd) == 0;
        std::string const said = empty ? "is empty" : ran_out ? "ends before the end of its stream" : message;
        if (mReading.empty())
            mReason = said;
        else
            mReason = "the file it refers to, \"" + mReading + "\"" + (empty || ran_out ? ", " : ": ") + said;
        mReasonFile = mReading;
    }
    return HStreamFileToolkit::Error(message);
}

void ReasonToolkit::ExternalReferenceRefused(char const *path)
{
    if (path != nullptr)
        mRefused.emplace_back(path);
}

std::string RefusedReferenceText(std::string const &path)
{
    return "the file it refers to, \"" + path + "\", is not read: " + kRefusedBecause;
}

std::string LoadedWithoutReferenceText(std::string const &path)
{
    return "is loaded without the file it refers to, \"" + path + "\": " + kRefusedBecause;
}
