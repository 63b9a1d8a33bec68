/*
 * text_commands.h - the insert commands of text-bearing markup: a text
 * item with or without a leader, the leader of an existing text item, and
 * the cloud with its text, its leader and its scalloped outline.
 *
 * Each command names its item by the path relative to the model segment
 * (markup_command.h) and empties what it is about to write. The leader's
 * line stops one text size short of its tip, where the arrow head sits.
 * No undo.
 */
#pragma once

#include "platform/base/export.h"

#include "redline/commands/markup_command.h"

class TolvarView;

/* Writes a text item: its wrap options, text alignment, text path and text
 * at the position, and with a leader a marker at the tip, the leader line
 * and the arrow head. Points are world coordinates; the wrap rectangle is
 * the text dialog's box (its width and height are stored). */
class REDLINE_EXPORT ECmdPlaceText : public NevraTolvarCommand {
public:
    ECmdPlaceText(EDocument *document, TC_Key item, bool has_leader, float const *tip, float const *anchor,
                  float const *position, bool left_aligned, EString const &text, bool autowrap,
                  EString const &wrap_format, int left, int top, int right, int bottom);
    void Execute() override;

private:
    float mTip[3];
    float mAnchor[3];
    float mPosition[3];
    bool mHasLeader;
    bool mLeftAligned;
    bool mAutowrap;
    EString mText;
    EString mPath;
    EString mWrapFormat;
    int mLeft, mTop, mRight, mBottom;
};

/* Rewrites the leader of a text item from tip to anchor (world
 * coordinates); the text stays. */
class REDLINE_EXPORT ECmdInsertLeader : public NevraTolvarCommand {
public:
    ECmdInsertLeader(EDocument *document, TC_Key item, float const *tip, float const *anchor);
    void Execute() override;

private:
    float mTip[3];
    float mAnchor[3];
    EString mPath;
};

/* Writes a cloud: its text in a box at corner P, the scalloped outline
 * around it, four invisible markers at the box's corners and, with a
 * leader tip, the leader. P, the tip, the width and the height are
 * viewpoint coordinates; a width and height of 0 or less take the text's
 * own box. A cloud without size whose text is " " writes nothing. */
class REDLINE_EXPORT ECmdInsertCloud : public NevraTolvarCommand {
public:
    ECmdInsertCloud(EDocument *document, TC_Key item, float px, float py, float pz, float width, float height,
                    float const *tip, bool autowrap, EString const &wrap_format, int left, int top, int right,
                    int bottom, EString const &text, bool right_to_left);
    void Execute() override;

private:
    float mCorner[3];
    float mWidth;
    float mHeight;
    bool mHasLeader;
    float mTip[3] = {0, 0, 0};
    bool mAutowrap;
    EString mText;
    EString mPath;
    EString mWrapFormat;
    int mLeft, mTop, mRight, mBottom;
    bool mRightToLeft;
};

/* The default text size of markup (object-relative units): the scallop
 * size of a cloud whose item has no usable text size. */
constexpr float kDefaultMarkupTextSize = 0.0057f;

/* Draws the scalloped outline of a cloud into the segment key: arcs along
 * the four sides of the box whose top-right corner is corner, width wide
 * and height high, at depth z (viewpoint coordinates), with scallops of
 * size s; each arc's end is pushed outwards by a random offset of up to
 * about s/2 (MarkupRandom). A size s not above 0 is taken as
 * kDefaultMarkupTextSize. Top and bottom are drawn right to left, then the
 * right and left sides top to bottom. Nothing without a view. */
REDLINE_EXPORT void InsertCloudOutline(TolvarView *view, TC_Key key, float const *corner, float width, float height,
                                       float z, float s);
