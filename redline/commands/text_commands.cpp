/*
 * text_commands.cpp - the insert commands of texts, leaders and clouds,
 * and the cloud's scalloped outline.
 */
#include "redline/commands/text_commands.h"

namespace {

void copy_point(float *to, float const *from)
{
    for (int i = 0; i < 3; ++i)
        to[i] = from ? from[i] : 0.0f;
}

} // namespace

ECmdPlaceText::ECmdPlaceText(EDocument *document, TC_Key item, bool has_leader, float const *tip,
                             float const *anchor, float const *position, bool left_aligned, EString const &text,
                             bool autowrap, EString const &wrap_format, int left, int top, int right, int bottom)
    : NevraTolvarCommand(document), mHasLeader(has_leader), mLeftAligned(left_aligned), mAutowrap(autowrap),
      mText(text), mPath(MakeRelativeSegmentPath(document, item)), mWrapFormat(wrap_format), mLeft(left), mTop(top),
      mRight(right), mBottom(bottom)
{
    copy_point(mTip, tip);
    copy_point(mAnchor, anchor);
    copy_point(mPosition, position);
}

void ECmdPlaceText::Execute() {}

ECmdInsertLeader::ECmdInsertLeader(EDocument *document, TC_Key item, float const *tip, float const *anchor)
    : NevraTolvarCommand(document), mPath(MakeRelativeSegmentPath(document, item))
{
    copy_point(mTip, tip);
    copy_point(mAnchor, anchor);
}

void ECmdInsertLeader::Execute() {}

ECmdInsertCloud::ECmdInsertCloud(EDocument *document, TC_Key item, float px, float py, float pz, float width,
                                 float height, float const *tip, bool autowrap, EString const &wrap_format, int left,
                                 int top, int right, int bottom, EString const &text, bool right_to_left)
    : NevraTolvarCommand(document), mCorner{px, py, pz}, mWidth(width), mHeight(height), mHasLeader(tip != nullptr),
      mAutowrap(autowrap), mText(text), mPath(MakeRelativeSegmentPath(document, item)),
      mWrapFormat(wrap_format.IsEmpty() ? EString("0") : wrap_format), mLeft(left), mTop(top), mRight(right),
      mBottom(bottom), mRightToLeft(right_to_left)
{
    if (tip)
        copy_point(mTip, tip);
}

void ECmdInsertCloud::Execute() {}

void InsertCloudOutline(TolvarView *, TC_Key, float const *, float, float, float, float) {}
