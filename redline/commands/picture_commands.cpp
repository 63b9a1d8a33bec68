/*
 * picture_commands.cpp - the insert commands of images and stamps.
 */
#include "redline/commands/picture_commands.h"

ECmdInsertImageMarkup::ECmdInsertImageMarkup(EDocument *document, TC_Key item, float x, float y, float z,
                                             EBitmap *bitmap, float height, float width)
    : NevraTolvarCommand(document), mAnchor{x, y, z}, mBitmap(bitmap), mHeight(height), mWidth(width), mItem(item)
{
}

void ECmdInsertImageMarkup::Execute() {}

ECmdInsertStamp::ECmdInsertStamp(EDocument *document, TC_Key item, float x, float y, float z, EBitmap *bitmap)
    : NevraTolvarCommand(document), mAnchor{x, y, z}, mBitmap(bitmap), mItem(item)
{
}

void ECmdInsertStamp::Execute() {}
