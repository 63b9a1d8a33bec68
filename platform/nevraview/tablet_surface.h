/*
 * tablet_surface.h - the pen ink a view collects while an ink tool runs.
 *
 * There is no pen tablet here, so the drawing surface is an in-process ink
 * model: strokes are arrays of 32-bit integer point pairs in ink space
 * (hundredths of a millimetre from the window's top left corner), each
 * with a deleted mark and its drawing attributes; the surface keeps the
 * ink, a selection of strokes, the id of the ink tool that owns it (-1 for
 * none) and which of its three modes is on (collect, erase, select). Its
 * renderer converts between ink space and window pixels at the screen's
 * resolution (device_caps LogPixelsX / LogPixelsY, 96 on the emulated
 * screen).
 *
 * What a pen would draw arrives as strokes in window pixels: from tests
 * (BeginStroke, AddStrokePoint, EndStroke, InjectStroke) and, when the
 * view has a window, from left-button drags in that window while a mode is
 * on (the surface takes the window's left-button messages for as long).
 * While collecting, a stroke becomes new ink with the pen's attributes;
 * while erasing, every stroke the path touches is marked deleted; while
 * selecting, the strokes the path touches become the selection.
 *
 * One surface per view, made on first use. GUI thread only.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/export.h"
#include "platform/base/handle_table.h"

class TolvarView;

/* number * numerator / denominator with a 64-bit product, rounded half
 * away from zero; -1 when denominator is 0 or the result does not fit 32
 * bits. */
PLATFORM_EXPORT int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

/* How a stroke is drawn: colour 0x00BBGGRR, width in ink space. */
struct CNevraInkDrawingAttributes {
    uint32_t color = 0;
    int32_t width = 53;
    bool antiAliased = true;
};

class PLATFORM_EXPORT CNevraInkStroke {
public:
    CNevraInkStroke(int32_t id, std::vector<int32_t> points) : mId(id), mPoints(std::move(points)) {}

    int32_t GetId() const { return mId; }
    /* The points as x, y pairs in ink space. */
    std::vector<int32_t> const &GetPoints() const { return mPoints; }
    size_t GetPointCount() const { return mPoints.size() / 2; }
    bool IsDeleted() const { return mDeleted; }
    void SetDeleted(bool deleted) { mDeleted = deleted; }
    CNevraInkDrawingAttributes const &GetDrawingAttributes() const { return mAttributes; }
    void SetDrawingAttributes(CNevraInkDrawingAttributes const &attributes) { mAttributes = attributes; }

private:
    int32_t mId;
    std::vector<int32_t> mPoints;
    bool mDeleted = false;
    CNevraInkDrawingAttributes mAttributes;
};

/* A collection of strokes the ink owns (a selection, say). */
using CNevraInkStrokes = std::vector<CNevraInkStroke *>;

/* The strokes of a surface, oldest first. */
class PLATFORM_EXPORT CNevraInk {
public:
    /* A new stroke from count elements of points (x, y pairs; an odd last
     * element is dropped); null for fewer than one pair. */
    CNevraInkStroke *CreateStroke(int32_t const *points, size_t count);
    CNevraInkStrokes GetStrokes() const;
    size_t GetCount() const { return mStrokes.size(); }
    /* Deletes stroke (a stroke of another ink changes nothing). */
    void DeleteStroke(CNevraInkStroke *stroke);
    /* An empty collection. */
    CNevraInkStrokes CreateStrokes() const { return {}; }

private:
    std::vector<std::unique_ptr<CNevraInkStroke>> mStrokes;
    int32_t mNextId = 1;
};

/* Converts between ink space and the pixels of a window. */
class PLATFORM_EXPORT CNevraInkRenderer {
public:
    /* In place, pixels to ink space and back, at the screen's pixels per
     * inch (the window is the one the pixels belong to; it does not change
     * the resolution here). */
    void PixelToInkSpace(platform::Handle window, int32_t *x, int32_t *y) const;
    void InkSpaceToPixel(platform::Handle window, int32_t *x, int32_t *y) const;
};

class PLATFORM_EXPORT CNevraTabletDrawingSurface {
public:
    /* The surface of view, made on first use; null for a null view. */
    static CNevraTabletDrawingSurface *ForView(TolvarView *view);
    /* Drops the surface of view (its strokes go with it). */
    static void Release(TolvarView *view);

    explicit CNevraTabletDrawingSurface(platform::Handle window);
    ~CNevraTabletDrawingSurface();
    CNevraTabletDrawingSurface(const CNevraTabletDrawingSurface &) = delete;
    CNevraTabletDrawingSurface &operator=(const CNevraTabletDrawingSurface &) = delete;

    CNevraInk *GetInk() { return &mInk; }
    CNevraInkRenderer *GetRenderer() { return &mRenderer; }
    platform::Handle GetWindow() const { return mWindow; }

    /* The id of the ink tool that owns the surface, -1 for none. */
    int32_t GetOwnerId() const { return mOwner; }
    void SetOwnerId(int32_t id) { mOwner = id; }

    /* The pen new strokes are drawn with. */
    void SetPenWidth(int32_t width) { mPen.width = width; }
    void SetPenColor(uint32_t color) { mPen.color = color; }
    void SetAntiAliased(bool on) { mPen.antiAliased = on; }
    CNevraInkDrawingAttributes const &GetPen() const { return mPen; }

    /* The modes; switching one on switches the others off. */
    void EnableInkCollection(bool on) { SetMode(on ? Mode::Collect : Mode::Off, Mode::Collect); }
    void EnableInkErase(bool on) { SetMode(on ? Mode::Erase : Mode::Off, Mode::Erase); }
    void EnableInkSelect(bool on) { SetMode(on ? Mode::Select : Mode::Off, Mode::Select); }
    bool IsCollecting() const { return mMode == Mode::Collect; }
    bool IsErasing() const { return mMode == Mode::Erase; }
    bool IsSelecting() const { return mMode == Mode::Select; }

    CNevraInkStrokes const &GetSelection() const { return mSelection; }
    void SetSelection(CNevraInkStrokes const &strokes) { mSelection = strokes; }

    /* A pen path in window pixels. Without a mode on it is ignored.
     * EndStroke answers the new stroke while collecting, else null. */
    void BeginStroke(int32_t x, int32_t y);
    void AddStrokePoint(int32_t x, int32_t y);
    CNevraInkStroke *EndStroke();
    /* BeginStroke, AddStrokePoint and EndStroke over count x, y pairs. */
    CNevraInkStroke *InjectStroke(int32_t const *pixels, size_t count);

private:
    enum class Mode { Off, Collect, Erase, Select };
    void SetMode(Mode mode, Mode which);
    void Capture(bool on);
    /* The strokes within the pen's reach of the current path. */
    CNevraInkStrokes Touched() const;
    static intptr_t WindowProc(platform::Handle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

    platform::Handle mWindow;
    CNevraInk mInk;
    CNevraInkRenderer mRenderer;
    int32_t mOwner = -1;
    CNevraInkDrawingAttributes mPen;
    Mode mMode = Mode::Off;
    CNevraInkStrokes mSelection;
    std::vector<int32_t> mPath; // ink space
    bool mInStroke = false;
    void *mPreviousProc = nullptr;
};
