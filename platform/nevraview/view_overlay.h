/*
 * view_overlay.h - the overlay buttons of a document (the commands of its
 * EDocUI_Cmd_Mgr that are EDocUI_Cmd buttons) drawn over its view on a
 * window, and where they lie for the pointer.
 *
 * The buttons stand in a row along the top edge of the view, from its top
 * right corner leftwards in increasing command number, kMargin pixels from
 * both edges and kGap pixels apart. Each is a plate of its picture's size
 * plus kPad pixels on every side with the picture on it:
 * - the plate is light grey; with the pointer over an enabled button it is
 *   white, and while the button shows as pressed (IsSelected) it is the
 *   highlight blue with a dark rim;
 * - a disabled button's picture is drawn at half strength on its plate and
 *   takes no click;
 * - a button without a picture is a plate of kEmptySize pixels.
 *
 * They are drawn by the graphics core into the segment "overlay buttons"
 * below the view's own segment (beside "windowspace"), in window
 * coordinates under a stretched camera, in front of the scene (a depth
 * range at the front of the window), lit by nothing and selectable by
 * nothing; pictures are composed onto their plates here, so what is drawn
 * is opaque. Pictures drawn of the view into an image never show them:
 * only a view on a window has an overlay.
 *
 * GUI thread only; everything goes through the graphics core's entry
 * points.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/export.h"
#include "platform/base/geometry.h"
#include "tolvar.h"

class EDocument;

namespace nevraview {

class PLATFORM_EXPORT ViewOverlay {
public:
    static constexpr int32_t kMargin = 8;
    static constexpr int32_t kGap = 4;
    static constexpr int32_t kPad = 3;
    static constexpr int32_t kEmptySize = 16;

    /* The overlay of document's view (nothing is drawn without a view). */
    explicit ViewOverlay(EDocument *document);
    /* Deletes the overlay's segment. */
    ~ViewOverlay();
    ViewOverlay(const ViewOverlay &) = delete;
    ViewOverlay &operator=(const ViewOverlay &) = delete;

    EDocument *GetDocument() const { return mDocument; }

    /* Lays the buttons out for a view window of width x height pixels and
     * redraws the overlay's segment when the buttons, their states, the
     * hovered button or the size changed since the last call. Answers
     * whether it redrew the segment (the view then needs an update). */
    bool Refresh(int32_t width, int32_t height);
    /* The number of the button whose plate holds pixel (x, y) of the view
     * window, as last laid out; 0 for none. */
    int32_t ButtonAt(int32_t x, int32_t y) const;
    /* Whether button id takes a click now (it exists and is enabled). */
    bool IsClickable(int32_t id) const;
    /* The button the pointer is over (0: none); drawn at the next
     * Refresh. */
    void SetHover(int32_t id) { mHover = id; }
    int32_t GetHover() const { return mHover; }
    /* The plate of button id in view window pixels as last laid out
     * (right and bottom excluded); false when it is not laid out. */
    bool ButtonRect(int32_t id, platform::Rect &out) const;

private:
    /* One button as laid out and drawn. */
    struct Shown {
        int32_t id;
        platform::Rect plate;
        bool enabled;
        bool selected;
        void const *image; // the picture shown, compared by address
        bool operator==(Shown const &other) const
        {
            return id == other.id && plate == other.plate && enabled == other.enabled &&
                   selected == other.selected && image == other.image;
        }
    };
    std::vector<Shown> Layout(int32_t width) const;
    void Draw(std::vector<Shown> const &buttons, int32_t width, int32_t height);

    EDocument *mDocument;
    TC_Key mSegment = -1;
    std::vector<Shown> mShown;
    int32_t mWidth = 0, mHeight = 0;
    int32_t mHover = 0;
    int32_t mDrawnHover = 0;
    bool mDrawn = false;
};

} // namespace nevraview
