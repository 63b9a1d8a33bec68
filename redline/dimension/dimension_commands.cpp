/*
 * dimension_commands.cpp - filing a finished dimension into a comment.
 */
#include "redline/dimension/dimension_commands.h"

#include <string>
#include <vector>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevraview/operators.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/dimension/dimension_shapes.h"

namespace {

// The operator ID is compared before the cast, so an operator of another kind gives null without
// reaching dynamic_cast. A matching ID alone is not enough: the object must also implement the
// link, otherwise the result is null too.
EDimensionOperatorLink *AsDimensionOperator(NevraOperator *op)
{
    if (!op || op->GetOperatorID() != DimensionOperatorId())
        return nullptr;
    return dynamic_cast<EDimensionOperatorLink *>(op);
}

} // namespace

EDimensionOperatorLink *DimensionOperatorOf(EDocument *document)
{
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    if (!operators)
        return nullptr;
    // The Dimension operator deselects its dimension on its way out, after
    // the stack let it go: it is still the one the commands serve.
    if (EDimensionOperatorLink *current = AsDimensionOperator(operators->GetOperator()))
        return current;
    return AsDimensionOperator(operators->GetLeavingOperator());
}

// The number is looked up among the filed dimensions first and then compared with the current one.
// An unknown number leaves doomed null, so the delete does nothing, but the current dimension is
// still cleared, the view redrawn and the pane told.
void ECmdDeleteDimension::Execute()
{
    EDimensionOperatorLink *link = DimensionOperatorOf(GetDocument());
    if (!link)
        return;
    EDimensionMgr &manager = link->Manager();
    ITolvarManager *m = TolvarUtils::Manager();
    manager.OpenSegment();
    EDimension *doomed = nullptr;
    auto found = manager.dimensions.find(number);
    if (found != manager.dimensions.end()) {
        doomed = found->second;
        manager.dimensions.erase(found);
    } else if (link->CurrentDimension() && link->CurrentDimension()->number == number) {
        // A dimension not filed yet (still being measured).
        doomed = link->CurrentDimension();
    }
    // The accessor returns a reference to the operator's own pointer, so this assignment empties
    // the operator's slot. It has to come before the delete, or the slot would keep pointing at a
    // destroyed dimension.
    if (link->SelectedDimension() == doomed)
        link->SelectedDimension() = nullptr;
    delete doomed;
    link->CurrentDimension() = nullptr;
    if (m)
        m->TC_Close_Segment();
    manager.Redraw();
    link->AnnounceNoDimension();
}

// Works in two steps: the current dimension is let go first, then the one with the number is
// looked up. With -1, or a number not in the map, only the first step has an effect and no
// dimension is current afterwards.
void ECmdSelectDimension::Execute()
{
    EDimensionOperatorLink *link = DimensionOperatorOf(GetDocument());
    if (!link)
        return;
    EDimensionMgr &manager = link->Manager();
    if (EDimension *current = link->CurrentDimension()) {
        current->SetHighlighted(false);
        // A dimension whose shape is still the null shape goes through the delete command, which
        // also clears the current pointer and informs the pane. Any other is merely released, so
        // that branch clears the pointer and sends its own event.
        if (current->shape && current->shape->isNull) {
            ECmdDeleteDimension remove(GetDocument(), current->number);
            remove.Execute();
        } else {
            link->CurrentDimension() = nullptr;
            if (ViewerEventSource *source = CurrentEventSource()) {
                EAppEvent event(&nevraview::kEventViewer2014, nullptr, int32_t(0));
                source->Send(&event);
            }
        }
    }
    if (number != -1) {
        auto found = manager.dimensions.find(number);
        if (found != manager.dimensions.end() && found->second) {
            EDimension *selected = found->second;
            link->CurrentDimension() = selected;
            selected->SetHighlighted(true);
            // The dimension held in editing is told only when a different one was selected;
            // selecting the same one again leaves its editing undisturbed.
            if (link->SelectedDimension() && link->SelectedDimension() != selected)
                link->EditedDimensionReplaced(selected);
            link->AnnounceSelectedDimension();
        }
    }
    manager.Redraw();
}

void ECmdSetDimensionUnits::Execute()
{
    EDimensionOperatorLink *link = DimensionOperatorOf(GetDocument());
    if (!link)
        return;
    EDimensionMgr &manager = link->Manager();
    if (manager.units == units && manager.angleUnit == angleUnits)
        return;
    // Both codes are stored before DrawAll, which redraws the values with the manager's segment
    // open; the close below pairs with OpenSegment.
    manager.units = units;
    manager.angleUnit = angleUnits;
    manager.OpenSegment();
    manager.DrawAll();
    if (ITolvarManager *m = TolvarUtils::Manager())
        m->TC_Close_Segment();
    manager.Redraw();
    link->AnnounceUnits();
}

ECmdPlaceDimension::ECmdPlaceDimension(EDocument *document, EString const &placeholder_path,
                                       EString const &second_text, EDimension *dimension)
    : NevraTolvarCommand(document), placeholderPath(placeholder_path), secondText(second_text), dimension(dimension)
{
}

// The command owns the dimension until Execute deletes it and sets the pointer to null. If the
// command never ran, the dimension is released here.
ECmdPlaceDimension::~ECmdPlaceDimension()
{
    delete dimension;
}

// Runs in two passes: the keys of the segment and its subsegments are collected first, and the
// attributes are changed only after the search has ended.
void TakeCommentColour(int32_t dimension)
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m || dimension == -1 || !TolvarUtils::IsValidSegmentKey(dimension))
        return;
    std::vector<TC_Key> parts{dimension};
    m->TC_Open_Segment_By_Key(dimension);
    m->TC_Begin_Contents_Search("...", "segments");
    EString type;
    TC_Key key = -1;
    while (m->TC_Find_Contents(type, &key))
        if (key != dimension)
            parts.push_back(key);
    m->TC_End_Contents_Search();
    m->TC_Close_Segment();
    for (TC_Key part : parts) {
        EString path;
        m->TC_Show_Segment(part, path);
        std::string const pathname = path.GetAsUTF8() ? path.GetAsUTF8() : "";
        // "distance text" has 13 characters, so a path of 17 such as "dim/distance text" is
        // compared from position 4. The size test comes first because size() - 13 is unsigned and
        // would wrap around for a shorter path.
        bool const value_part = pathname.size() >= 13 && pathname.compare(pathname.size() - 13, 13, "distance text") == 0;
        m->TC_Open_Segment_By_Key(part);
        if (m->TC_Show_Existence("color")) {
            // The value's box keeps its face (white, or the window's
            // colour on a drawing), locked as it was; every other colour
            // of the dimension's own goes, and with it the lock that kept
            // the comment's colour off its value.
            EString faces;
            if (value_part)
                m->TC_Show_One_Color("faces", faces);
            EString space;
            float face[3] = {1.0f, 1.0f, 1.0f};
            bool const has_face = value_part && !std::string(faces.GetAsUTF8() ? faces.GetAsUTF8() : "").empty();
            if (has_face)
                m->TC_Show_One_Color_By_Value("faces", space, face);
            // This removes the face colour along with the others, which is why the value's face
            // was read beforehand and is set again below.
            m->TC_UnSet_Color();
            if (m->TC_Show_Existence("rendering options"))
                m->TC_UnSet_One_Rendering_Option("attribute lock");
            if (has_face) {
                m->TC_Set_Color_By_Value("faces", space.IsEmpty() ? "RGB" : space.GetAsUTF8(), face[0], face[1],
                                         face[2]);
                m->TC_Set_Rendering_Options("attribute lock = color=(faces)");
            }
        }
        m->TC_Close_Segment();
    }
}

void ECmdPlaceDimension::Execute()
{
    EDocument *document = GetDocument();
    ITolvarManager *m = TolvarUtils::Manager();
    TolvarView *view = document ? document->GetView() : nullptr;
    // Even when nothing can be filed, the dimension is deleted here, because the caller handed it
    // over with the command.
    if (!document || !m || !view || !view->GetTolvarModel()) {
        delete dimension;
        dimension = nullptr;
        return;
    }
    EDimensionMgr manager(view);
    if (dimension) {
        // The record is taken while the dimension still exists; resultText is what remains for the
        // caller after the command.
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
        // The owner's key and both path names are fetched before the placeholder is deleted, since
        // the owner is found through the placeholder.
        TC_Key const owner = m->TC_KShow_Owner_By_Key(placeholder);
        m->TC_Close_Segment();

        EString placeholder_name, owner_name;
        m->TC_Show_Segment(placeholder, placeholder_name);
        m->TC_Show_Segment(owner, owner_name);
        m->TC_Delete_Segment(placeholder_name);
        m->TC_Move_By_Key(dimension->segmentKey, owner_name);
        // The segment now belongs to the comment.
        dimension->ownsSegment = false;
        TakeCommentColour(dimension->segmentKey);

        m->TC_Open_Segment_By_Key(owner);
        m->TC_Control_Update(".", "redraw everything");
        m->TC_Close_Segment();
    }
    // Reached with or without a segment to move. Setting the pointer to null afterwards keeps the
    // destructor from deleting the dimension a second time.
    delete dimension;
    dimension = nullptr;
    view->Update();
}
