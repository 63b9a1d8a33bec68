/*
 * select_command.h - the markup selection: the command that makes a
 * markup item or comment the add-in's selected one, and the selection
 * kind the view keeps for it.
 *
 * The add-in records the selected key, whether it is a comment, the
 * comment's decision and the comment that holds the item; the view gets
 * an EMarkupSelection as its current selection and the item is
 * highlighted through the view's highlight set (pictures are not: their
 * highlight would hide them).
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "platform/nevraview/selection.h"
#include "redline/commands/markup_command.h"

/* A markup item or comment selected in a view; a dragged one also keeps
 * the world point the drag started at and the viewer's selection flags. */
class REDLINE_EXPORT EMarkupSelection : public ESelection {
public:
    explicit EMarkupSelection(TC_Key key) : key(key) {}
    EMarkupSelection(TC_Key key, float const *world_point, uint32_t flags, uint32_t more_flags)
        : key(key), flags(flags), moreFlags(more_flags)
    {
        for (int i = 0; i < 3; ++i)
            worldPoint[i] = world_point ? world_point[i] : 0.0f;
    }
    TC_Key GetSelectedKey() const override { return key; }

    TC_Key key;
    float worldPoint[3] = {0, 0, 0};
    uint32_t flags = 0;
    uint32_t moreFlags = 0;
};

/* Selects a markup item or comment (-1: clears the markup selection). */
class REDLINE_EXPORT ECmdSelectMarkup : public NevraTolvarCommand {
public:
    /* With record_only the add-in's record changes but not the view's
     * selection or highlight. */
    ECmdSelectMarkup(EDocument *document, TC_Key key, bool record_only);
    /* Nothing without a view or the add-in, or when the key is already
     * the selected one (not even the highlight changes). */
    void Execute() override;

private:
    EString mPath;
    bool mRecordOnly;
};
