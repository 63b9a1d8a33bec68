/*
 * EDbText.h - a segment's text attributes as one group, and the measuring
 * of text in the segment's current text settings.
 *
 * An EDbText keeps the address of the segment wrapper it was made from
 * (EDbEnSegment::Text()); it does not own it, so that wrapper must outlive
 * the EDbText and every attribute wrapper it hands out. Measuring asks the
 * calling thread's manager; the display that shows the segment answers, so
 * nothing is measured while no started display shows it.
 */
#pragma once

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

class EDbEnSegment;

class TOLVAR_EXPORT EDbText {
public:
    /* Refers to `segment`, which must outlive this object. */
    explicit EDbText(EDbEnSegment const &segment);

    /* The text attribute wrappers of the segment. */
    EDbAtTextAlignment Alignment() const;
    EDbAtTextFont Font() const;
    EDbAtTextPath Path() const;
    EDbAtTextRegion Region() const;
    EDbAtTextSpacing Spacing() const;

    /* The width and height `text` would have in the segment's net text
     * settings (TC_Compute_Text_Extent(".", ...) with the segment open). An
     * invalid segment wrapper, or a thread without a manager, leaves both
     * outputs as they were; so does the core when no started display shows
     * the segment. */
    void GetExtents(EString const &text, float &width, float &height) const;
    /* The same along a key path of `count` keys, innermost first, whose net
     * text settings apply (TC_Compute_Text_Extent_By_Path); no segment is
     * opened. On a thread without a manager the outputs stay as they were. */
    static void GetExtentsAlongPath(int count, TC_Key const *keys, EString const &text, float &width,
                                    float &height);

private:
    EDbEnSegment const *mSegment;
};
