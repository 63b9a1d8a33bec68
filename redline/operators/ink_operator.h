/*
 * ink_operator.h - the pen ink tools: collect, erase and select ink on the
 * view's tablet drawing surface (platform/nevraview/tablet_surface.h).
 *
 * Strokes live as ink only while an ink tool runs. The first ink tool
 * turns the open comment's freehand polylines (curve_<n> items holding a
 * polyline) into strokes and removes them from the scene; switching to
 * another ink tool keeps the strokes; when the tool that owns the surface
 * ends (it is destroyed, or a camera drag gives up its drawing), every
 * stroke not erased is written back as a new curve_<n> polyline item and
 * the ink is emptied. Strokes are drawn with the base comment style's
 * colour and its line weight, taken as pixels.
 *
 * GUI thread only.
 */
#pragma once

#include "redline/operators/markup_operator.h"

class CNevraTabletDrawingSurface;

/* The width in ink space (hundredths of a millimetre) of a line weight
 * taken as pixels of the screen. */
REDLINE_EXPORT int32_t InkWidthOfWeight(int weight);

class REDLINE_EXPORT EOpInk : public EOpMarkup {
public:
    EOpInk(EDocument *document, RedlineAddIn *addin, TC_Key comment);

    bool IsInkOperator() override { return true; }
    /* Writes every stroke not marked deleted as a curve_<n> polyline of
     * the comment (none without a comment), then empties the ink. */
    bool ConvertInkToPolylines() override;
    /* No snap marker. */
    int OnNoButtonDownAndMove(NevraEventInfo &) override { return 1; }

    /* The view's drawing surface. */
    CNevraTabletDrawingSurface *Surface() const;

protected:
    /* The start of a tool of id: the comment's polylines become ink when
     * no tool owns the surface, then the tool owns it. */
    void TakeSurface(int32_t id);
    /* Switches the tool's mode off, writes the strokes back and frees the
     * surface when the tool of id owns it; redraws in any case. */
    void ReleaseSurface(int32_t id);
    /* The tool's mode on the surface. */
    virtual void SwitchMode(bool on) = 0;

private:
    void LoadCommentPolylines();
};

class REDLINE_EXPORT EOpInkCollect : public EOpInk {
public:
    /* Sets the pen from the base comment style and collects. */
    EOpInkCollect(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    ~EOpInkCollect() override;
    int32_t GetOperatorID() override;
    bool AbortDrawing() override;

protected:
    void SwitchMode(bool on) override;
};

class REDLINE_EXPORT EOpInkErase : public EOpInk {
public:
    EOpInkErase(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    ~EOpInkErase() override;
    int32_t GetOperatorID() override;
    bool AbortDrawing() override;

protected:
    void SwitchMode(bool on) override;
};

class REDLINE_EXPORT EOpInkSelect : public EOpInk {
public:
    EOpInkSelect(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    /* Clears the selection before the surface is freed. */
    ~EOpInkSelect() override;
    int32_t GetOperatorID() override;
    bool AbortDrawing() override;

protected:
    void SwitchMode(bool on) override;

private:
    void End();
};
