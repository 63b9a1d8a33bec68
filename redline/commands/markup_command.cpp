/*
 * markup_command.cpp - the shared frame of the markup commands: relative
 * segment paths, the model segment, change flags and the command run.
 */
#include "redline/commands/markup_command.h"

#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/redline_addin.h"
#include "redline/model/review_model.h"

EString MakeRelativeSegmentPath(EDocument *document, TC_Key key)
{
    return RelativeSegmentPath(document ? document->GetModel() : nullptr, key);
}

// The blank " " has length 1 and an empty path length 0, so both count as no segment; a real
// one-character name would too.
bool IsNoSegmentPath(EString const &path) { return path.GetLength() < 2; }

// On true the model segment stays open, and the caller owes exactly one TC_Close_Segment; on false
// it owes none.
bool OpenModelSegment(ITolvarManager *manager, EDocument *document)
{
    TolvarModel *model = ModelOf(document);
    TC_Key const key = model ? model->GetModelKey() : -1;
    if (!manager || key == -1)
        return false;
    manager->TC_Open_Segment_By_Key(key);
    return true;
}

TC_Key OpenRelativeSegment(EDocument *document, EString const &path)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (IsNoSegmentPath(path) || !OpenModelSegment(manager, document))
        return -1;
    // The path is resolved against the open segment, so the model segment has to be open first.
    TC_Key const key = manager->TC_KOpen_Segment(path.GetAsUTF8());
    // Two closes for two opens: the path's segment, then the model segment. The key outlives both.
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    return key;
}

TC_Key FindRelativeSegment(EDocument *document, EString const &path)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (IsNoSegmentPath(path) || !OpenModelSegment(manager, document))
        return -1;
    TC_Key key = -1;
    // Opening a path makes what is missing: it is opened only when there.
    if (TolvarUtils::SegmentExists(path.GetAsUTF8())) {
        key = manager->TC_KOpen_Segment(path.GetAsUTF8());
        manager->TC_Close_Segment();
    }
    // Closes the model segment whether or not the path was found, keeping opens and closes paired.
    manager->TC_Close_Segment();
    return key;
}

void MarkModelChanged(EDocument *document)
{
    if (TolvarModel *model = ModelOf(document)) {
        model->SetModified(0, true);
        model->SetModified(1, true);
    }
}

void MarkStampsChanged(EDocument *document)
{
    if (TolvarModel *model = ModelOf(document))
        model->SetStampsModified();
}

// Reads the item's name and owner through its key, so a caller that deletes the item must call
// this beforehand. Key -1 or a stale key falls through to an ordinary model change.
void MarkItemChanged(EDocument *document, TC_Key item)
{
    bool stamp = false;
    if (item != -1 && TolvarUtils::IsValidSegmentKey(item)) {
        std::string const name = TolvarUtils::GetShortSegName(item).GetAsUTF8();
        ITolvarManager *manager = TolvarUtils::Manager();
        TC_Key const owner = manager ? manager->TC_KShow_Owner_By_Key(item) : -1;
        // Both names must fit: "stamp_3" in "stamps" is a stamp, but "stamp_3" under any other
        // owner is an ordinary change. The rfind from position 0 is a prefix test.
        stamp = name.rfind("stamp_", 0) == 0 && owner != -1 &&
                std::string(TolvarUtils::GetShortSegName(owner).GetAsUTF8()) == "stamps";
    }
    if (stamp)
        MarkStampsChanged(document);
    else
        MarkModelChanged(document);
}

void RefreshReviewTabOfAddin()
{
    if (RedlineAddIn *addin = CurrentAddin())
        addin->RefreshReviewTab();
}

TolvarView *ViewOf(EDocument *document) { return document ? document->GetView() : nullptr; }

TolvarModel *ModelOf(EDocument *document) { return document ? document->GetModel() : nullptr; }

void RunCommand(ECommand &command)
{
    // Without a runner the command is dropped silently, so a caller cannot tell from here whether
    // it ran.
    if (CommandRunner *runner = CurrentCommandRunner())
        runner->Execute(&command);
}
