/*
 * markup_record.h - TK_Markup_User_Data, the add-in's own user-data record
 * at the head of a ".markup" file.
 *
 * The record ('[', opcode of the toolkit's user data) is 14 bytes, all
 * integers little-endian:
 *   0x5B | count 9 (int32) | tag 241 (int32) | version 2 (int32) | 0x5D
 * The count covers the tag, the version and the closing byte, so it is one
 * more than the base user-data record's count would be for the same data:
 * a toolkit that reads '[' with the base handler misframes it, and every
 * reader of a ".markup" file installs this handler for '['.
 *
 * A write makes one handler for the view the markup belongs to and gives
 * it to the toolkit as its prewalk handler, so that the record follows the
 * file header and precedes the scene. Reading accepts versions up to 2;
 * a record with a foreign tag is skipped whole as its count gives it,
 * byte by byte as the bytes arrive, so a count never decides an
 * allocation.
 */
#pragma once

#include "graphics/stream/user_data_records.h"
#include "platform/base/export.h"

class TolvarView;

class REDLINE_EXPORT TK_Markup_User_Data : public TK_User_Data {
public:
    /* The tag and the version this add-in writes. */
    enum { kMarkupTag = 241, kMarkupVersion = 2 };
    /* Why the last Read failed; kNone while it has not. */
    enum Failure { kNone = 0, kBadCount, kBadClosingByte, kLaterVersion };

    /* A handler for view (null: no model flag to clear) writing version
     * and tag. */
    explicit TK_Markup_User_Data(TolvarView *view, int version = kMarkupVersion, int tag = kMarkupTag);
    ~TK_Markup_User_Data() override;

    /* Resumable; TK_Normal once the record is complete. A count below 0
     * or above the toolkit's record limit, a closing byte other than ']'
     * and a version above 2 fail through the toolkit's Error (the version
     * only after the whole record was read). Every call first clears the
     * record flag of the view's model. */
    TK_Status Read(BStreamFileToolkit &tk) override;
    /* Resumable; writes the 14 bytes above. */
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Does nothing: the record only marks the file. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    using TK_User_Data::Interpret;
    /* The writer asks every prewalk handler to fill itself: there is
     * nothing to fill. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant = -1) override;

    TolvarView *View() const { return mView; }
    int Version() const { return mVersion; }
    int Tag() const { return mTag; }
    /* The count read from the last record. */
    int Count() const { return mCount; }
    Failure LastFailure() const { return mFailure; }

private:
    TolvarView *mView;
    int mVersion;
    int mTag;
    int mCount = 0;
    /* Bytes of a foreign record still to skip. */
    int mSkip = 0;
    Failure mFailure = kNone;
};

extern "C" {
/* A new TK_Markup_User_Data for view, made in the add-in library for a
 * reader outside it (the viewer's markup loader finds it by name); owned
 * by the caller (delete it, or give it to a toolkit, which deletes it).
 * Null when out of memory. */
REDLINE_EXPORT BBaseOpcodeHandler *NevraNewMarkupRecordHandler(TolvarView *view);
/* Why a handler NevraNewMarkupRecordHandler made failed its last read, as
 * a text for the user; null when it did not fail. */
REDLINE_EXPORT char const *NevraMarkupRecordFailureText(BBaseOpcodeHandler const *handler);
}
