/*
 * dimension_commands.cpp - filing a finished dimension into a comment.
 */
#include "redline/dimension/dimension_commands.h"

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/dimension_mgr.h"

ECmdPlaceDimension::ECmdPlaceDimension(EDocument *document, EString const &placeholder_path,
                                       EString const &second_text, EDimension *dimension)
    : NevraTolvarCommand(document), placeholderPath(placeholder_path), secondText(second_text), dimension(dimension)
{
}

ECmdPlaceDimension::~ECmdPlaceDimension()
{
    delete dimension;
}

void ECmdPlaceDimension::Execute()
{
    EDocument *document = GetDocument();
    ITolvarManager *m = TolvarUtils::Manager();
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!document || !m || !view || !view->GetTolvarModel()) {
        delete dimension;
        dimension = nullptr;
        return;
    }
    EDimensionMgr manager(view);
    if (dimension) {
        resultText = FormatDimensionResult(*dimension);
        dimension->SetHighlighted(false);
        dimension->StoreResult();
    }
    if (dimension && dimension->segmentKey != -1) {
        m->TC_Open_Segment_By_Key(dimension->segmentKey);
        m->TC_Begin_Segment_Search("...");
        EString found;
        while (m->TC_Find_Segment(found)) {
            m->TC_Open_Segment(found);
            m->TC_UnSet_Selectability();
            m->TC_Close_Segment();
        }
        m->TC_End_Segment_Search();
        m->TC_Close_Segment();

        m->TC_Open_Segment_By_Key(view->GetTolvarModel()->GetModelKey());
        TC_Key const placeholder = m->TC_KOpen_Segment(placeholderPath);
        m->TC_Close_Segment();
        TC_Key const owner = m->TC_KShow_Owner_By_Key(placeholder);
        m->TC_Close_Segment();

        EString placeholder_name, owner_name;
        m->TC_Show_Segment(placeholder, placeholder_name);
        m->TC_Show_Segment(owner, owner_name);
        m->TC_Delete_Segment(placeholder_name);
        m->TC_Move_By_Key(dimension->segmentKey, owner_name);
        // The segment now belongs to the comment.
        dimension->ownsSegment = false;

        m->TC_Open_Segment_By_Key(owner);
        m->TC_Control_Update(".", "redraw everything");
        m->TC_Close_Segment();
    }
    delete dimension;
    dimension = nullptr;
    view->Update();
}
