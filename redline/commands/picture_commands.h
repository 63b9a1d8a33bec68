/*
 * picture_commands.h - the insert commands of picture markup: an image
 * placed in the model and a stamp that stays where it was put on the
 * screen.
 *
 * A picture item holds an invisible image that defines a texture named
 * after the picture's file (in lower case), a 2 by 2 mesh textured with
 * it and four invisible markers at its corners; the texture's name is
 * added to the model's texture list so that the picture is saved with the
 * document. The bitmap belongs to the caller. No undo.
 */
#pragma once

#include "platform/base/export.h"

#include "redline/commands/markup_command.h"

class EBitmap;

/* Writes an image item at the anchor (world): height by width in world
 * units, centred on the anchor at world z 0, when both are above 0; the
 * bitmap's own pixel size on the screen otherwise. An invalid bitmap
 * leaves the item untouched. */
class REDLINE_EXPORT ECmdInsertImageMarkup : public NevraTolvarCommand {
public:
    ECmdInsertImageMarkup(EDocument *document, TC_Key item, float x, float y, float z, EBitmap *bitmap, float height,
                          float width);
    void Execute() override;
    /* Without a height and width, the picture covers width by height
     * pixels of the screen about the anchor instead of its own size in
     * pixels (a box the user dragged). */
    void SetPixelSize(float width, float height)
    {
        mPixelWidth = width;
        mPixelHeight = height;
    }

private:
    float mAnchor[3];
    float mAnchorPixels[3] = {0, 0, 0};
    EBitmap *mBitmap;
    float mHeight;
    float mWidth;
    TC_Key mItem;
    float mPixelWidth = 0;
    float mPixelHeight = 0;
};

/* Writes a stamp item at the anchor (world) at the bitmap's pixel size,
 * with the camera of the moment so that it keeps its place on the screen
 * while the model's camera changes. An invalid bitmap leaves the item
 * untouched. */
class REDLINE_EXPORT ECmdInsertStamp : public NevraTolvarCommand {
public:
    ECmdInsertStamp(EDocument *document, TC_Key item, float x, float y, float z, EBitmap *bitmap);
    void Execute() override;

private:
    float mAnchor[3];
    float mAnchorPixels[3] = {0, 0, 0};
    EBitmap *mBitmap;
    TC_Key mItem;
};
