/*
 * review_info.h - what the viewer library tells the markup add-in about
 * reviews and comments: the reviewer's identity (NevraReviewInfo), the
 * comment settings a comment's style is read into (ECommentInfo), the key
 * list the add-in collects segments in (EDynList) and the collection of
 * every comment of a document (NevraCommentHelper).
 *
 * The reviewer's identity lives in the profile (platform/config), section
 * "Reviewer", keys "Name", "Phone", "EMail", "ReviewID" and "StampDir";
 * it is read anew on every call, so a change made in the profile shows at
 * once.
 *
 * Everything here runs on the viewer's GUI thread.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

class TolvarView;

/* A comment's settings: its style as ReadCommentStyle reads it back and as
 * the comment properties show it, and, for the reviewer's base style that
 * new comments start from, how replies are made. A new one holds the
 * default style: line weight 1, red (packed 0x000000FF: markup stands out
 * on the view's dark window and on a light paper alike), no font, size 0,
 * no effects; replies do not keep the description and are coloured blue. */
struct PLATFORM_EXPORT ECommentInfo {
    static constexpr uint32_t kDefaultColor = 0x000000FFu;
    /* The settings a change of appearance sets (bits of changed). */
    enum Setting : unsigned {
        kLineWeightSetting = 1,
        kColorSetting = 2,
        kFontNameSetting = 4,
        kFontSizeSetting = 8,
        kBoldSetting = 16,
        kItalicSetting = 32,
        kAllSettings = 63,
    };
    int lineWeight = 1;
    /* Red in the low byte, green in the next, blue in the third. */
    uint32_t color = kDefaultColor;
    EString fontName;
    EString displayName;
    /* 1 bold, 2 italic. */
    int fontEffects = 0;
    /* Text height in metres. */
    float fontSize = 0.0f;
    /* Whether a reply starts as a copy of its comment with the comment's
     * description quoted. */
    bool keepDescription = false;
    /* The colour the copied markup of a reply takes, packed like color. */
    uint32_t parentColor = 0x00FF0000;
    /* Which of the settings above an appearance applied to comments sets
     * (Setting bits): all of them, unless the comment properties dialog
     * names only those the person changed in it; the comments keep the
     * others as they are. */
    unsigned changed = kAllSettings;

    float GetLineWeight() const { return static_cast<float>(lineWeight); }
    EString GetFont() const { return fontName; }
    uint32_t GetColor() const { return color; }
    float GetFontSize() const { return fontSize; }
    void SetFontSize(float size) { fontSize = size; }
    unsigned GetFontEffects() const { return static_cast<unsigned>(fontEffects); }
    bool GetKeepDescription() const { return keepDescription; }
    uint32_t GetParentColor() const { return parentColor; }
};

/* The reviewer: who makes the markups of this viewer, as the profile's
 * "Reviewer" section says. Without a name there, the reviewer is the
 * person logged in (the login name of the process's user), so that the
 * markup a person makes is known as theirs; every other value is empty
 * when the profile has none. */
class PLATFORM_EXPORT NevraReviewInfo {
public:
    EString GetReviewerName() const;
    EString GetPhone() const;
    EString GetEMail() const;
    /* The reviewer's identifier, stored with each review. */
    EString GetReviewID() const;
    /* The folder the reviewer's stamps are kept in. */
    EString GetStampDir() const;
    /* The reviewer's base comment style, which new comments start from;
     * kept by this object (not in the profile). */
    ECommentInfo &GetBaseCommentInfo() { return m_base_comment; }

private:
    ECommentInfo m_base_comment;
};

/* A view's system options: the reviewer of its markups, and whether
 * toolbars show their buttons' texts. */
class PLATFORM_EXPORT NevraSystemOptions {
public:
    explicit NevraSystemOptions(NevraReviewInfo *review_info) : m_review_info(review_info) {}
    NevraReviewInfo *GetReviewInfo() const { return m_review_info; }
    /* Whether toolbars show texts under their buttons; set until
     * changed. */
    bool GetToolbarText() const { return m_toolbar_text; }
    void SetToolbarText(bool shown) { m_toolbar_text = shown; }

private:
    NevraReviewInfo *m_review_info;
    bool m_toolbar_text = true;
};

/* What the markup add-in sends its frame (message 0x510,
 * kMsgCommentProperties) to have a comment's properties shown: the comment
 * key (-1 none) and, when a comment was chosen, its settings. Allocated
 * with new by the sender; the frame that answers the message with 1 has
 * taken it (and frees it), otherwise the sender frees it. It owns info. */
struct PLATFORM_EXPORT CommentPropertiesRequest {
    CommentPropertiesRequest() = default;
    CommentPropertiesRequest(const CommentPropertiesRequest &) = delete;
    CommentPropertiesRequest &operator=(const CommentPropertiesRequest &) = delete;
    ~CommentPropertiesRequest() { delete info; }

    int32_t key = -1;
    ECommentInfo *info = nullptr;
};

/* A growable list of segment keys: buffer, count and capacity, grown by 16
 * keys at a time. A key that cannot be stored for want of memory is
 * refused and the list stays as it was. */
class PLATFORM_EXPORT EDynList {
public:
    EDynList() = default;
    ~EDynList();
    EDynList(const EDynList &) = delete;
    EDynList &operator=(const EDynList &) = delete;

    /* Appends key; false when memory runs out. */
    bool Append(TC_Key key);
    /* Removes the key at index, keeping the order of the rest; nothing for
     * an index outside the list. */
    void RemoveAt(int index);
    /* Empties the list (its buffer is kept). */
    void Clear() { m_count = 0; }
    int Count() const { return m_count; }
    /* The key at index, -1 outside the list. */
    TC_Key At(int index) const { return index >= 0 && index < m_count ? m_buffer[index] : -1; }
    /* Whether key is in the list. */
    bool Contains(TC_Key key) const;

private:
    TC_Key *m_buffer = nullptr;
    int m_count = 0;
    int m_capacity = 0;
};

class PLATFORM_EXPORT NevraCommentHelper {
public:
    /* Appends to list the key of every comment of view's document and
     * answers the list's new count: the subsegments whose names contain
     * "comment" of the "SheetReviews" segment of every sheet (a subsegment
     * whose name contains "sheet") of every configuration (a subsegment of
     * the model segment whose name contains "config"; the model segment
     * itself when there is none), then of the view's current container
     * when it is none of those sheets. Sheets and configurations in the
     * order the scene holds them. The flag does not change the answer of
     * this viewer. A null view, a view without a model or a thread without
     * a graphics manager adds nothing. */
    static int GetAllComments(TolvarView *view, EDynList &list, bool flag);
};
