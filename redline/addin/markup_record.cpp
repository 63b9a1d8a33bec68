/*
 * markup_record.cpp - reading and writing the add-in's user-data record.
 *
 * Both directions are resumable stage machines over the toolkit's field
 * I/O: a stage that cannot move its whole field answers the field's
 * status and is taken up again on the next call.
 */
#include "redline/addin/markup_record.h"

#include <new>

#include "graphics/stream/stream_toolkit.h"
#include "platform/nevraview/documents.h"

namespace {

constexpr unsigned char kClosingByte = ']';
/* The count of the add-in's own record: tag, version and closing byte. */
constexpr int kOwnCount = 9;
/* The largest count a record may announce (the toolkit's record limit). */
constexpr int kMaxCount = 1 << 24;
/* Size of the buffer a foreign record is skipped through. */
constexpr int kSkipChunk = 256;

} // namespace

TK_Markup_User_Data::TK_Markup_User_Data(TolvarView *view, int version, int tag)
    : mView(view), mVersion(version), mTag(tag)
{
}

TK_Markup_User_Data::~TK_Markup_User_Data() = default;

TK_Status TK_Markup_User_Data::Execute(BStreamFileToolkit &)
{
    return TK_Normal;
}

TK_Status TK_Markup_User_Data::Interpret(BStreamFileToolkit &, ID_Key, int)
{
    return TK_Normal;
}

TK_Status TK_Markup_User_Data::Write(BStreamFileToolkit &tk)
{
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        ++m_stage;
        [[fallthrough]];
    case 1:
        if ((status = PutOpcode(tk, 0)) != TK_Normal)
            return status;
        ++m_stage;
        [[fallthrough]];
    case 2:
        if ((status = PutData(tk, kOwnCount)) != TK_Normal)
            return status;
        ++m_stage;
        m_progress = 0;
        [[fallthrough]];
    case 3:
        // Tag, then version; m_progress keeps which one is next.
        if (m_progress == 0) {
            if ((status = PutData(tk, mTag)) != TK_Normal)
                return status;
            m_progress = 1;
        }
        if ((status = PutData(tk, mVersion)) != TK_Normal)
            return status;
        m_progress = 0;
        ++m_stage;
        [[fallthrough]];
    case 4:
        if ((status = PutData(tk, kClosingByte)) != TK_Normal)
            return status;
        m_stage = 0;
        return TK_Normal;
    default:
        return tk.Error();
    }
}

TK_Status TK_Markup_User_Data::Read(BStreamFileToolkit &tk)
{
    if (mView != nullptr && mView->GetTolvarModel() != nullptr)
        mView->GetTolvarModel()->SetRecordFlag(0);
    TK_Status status = TK_Normal;
    switch (m_stage) {
    case 0:
        mFailure = kNone;
        ++m_stage;
        [[fallthrough]];
    case 1:
        ++m_stage;
        [[fallthrough]];
    case 2: {
        int count = 0;
        if ((status = GetData(tk, count)) != TK_Normal)
            return status;
        if (count < 0 || count > kMaxCount) {
            mFailure = kBadCount;
            return tk.Error("bad User Data size");
        }
        mCount = count;
        if (count == 0) {
            m_stage = -1;
            return TK_Normal;
        }
        ++m_stage;
    }
        [[fallthrough]];
    case 3: {
        int tag = 0;
        if ((status = GetData(tk, tag)) != TK_Normal)
            return status;
        mTag = tag;
        ++m_stage;
        // What a foreign record holds after its tag: its count less the
        // tag (a count too small for the tag leaves nothing to skip).
        mSkip = mCount > 4 ? mCount - 4 : 0;
    }
        [[fallthrough]];
    case 4:
        if (mTag != kMarkupTag && mCount > 1) {
            // Skipped in pieces as they arrive: a count the stream does
            // not carry ends the read at the end of the stream, having
            // cost nothing.
            char scratch[kSkipChunk];
            while (mSkip > 0) {
                int readable = ReadableData(tk);
                int n = mSkip < kSkipChunk ? mSkip : kSkipChunk;
                if (readable > 0 && readable < n)
                    n = readable;
                if ((status = GetData(tk, scratch, n)) != TK_Normal)
                    return status;
                mSkip -= n;
            }
            m_stage = -1;
            return TK_Normal;
        }
        ++m_stage;
        [[fallthrough]];
    case 5: {
        int version = 0;
        if ((status = GetData(tk, version)) != TK_Normal)
            return status;
        mVersion = version;
        ++m_stage;
    }
        [[fallthrough]];
    case 6: {
        unsigned char end = 0;
        if ((status = GetData(tk, end)) != TK_Normal)
            return status;
        m_stage = -1;
        if (end != kClosingByte) {
            mFailure = kBadClosingByte;
            return tk.Error();
        }
        if (mVersion > kMarkupVersion) {
            mFailure = kLaterVersion;
            return tk.Error();
        }
        return TK_Normal;
    }
    default:
        return tk.Error();
    }
}

BBaseOpcodeHandler *NevraNewMarkupRecordHandler(TolvarView *view)
{
    return new (std::nothrow) TK_Markup_User_Data(view);
}

char const *NevraMarkupRecordFailureText(BBaseOpcodeHandler const *handler)
{
    auto const *record = static_cast<TK_Markup_User_Data const *>(handler);
    switch (record ? record->LastFailure() : TK_Markup_User_Data::kNone) {
    case TK_Markup_User_Data::kBadCount:
        return "the markup record's size is damaged";
    case TK_Markup_User_Data::kBadClosingByte:
        return "the markup record does not end with its closing byte";
    case TK_Markup_User_Data::kLaterVersion:
        return "the markup record is of a later version";
    default:
        return nullptr;
    }
}
