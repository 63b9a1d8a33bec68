/*
 * pick_items.cpp - the Dimension tool's pick items (pick_items.h).
 */
#include "redline/dimension/pick_items.h"

#include <cstring>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/dimension/measure_geometry.h"
#include "redline/dimension/pick_texts.h"

namespace {

// Source and target must not overlap, and both need room for three floats.
void copy3(float *to, float const *from) { std::memcpy(to, from, 3 * sizeof(float)); }

// Copies the data of every kind, whatever the item's own kind is; WritePickText then writes only
// the fields that kind calls for. A face's shell and model keys have no place here, which is why
// faces go through WriteFaceText and ReadFaceText instead.
EPickRecord record_of(EPickItem const &item)
{
    EPickRecord r;
    r.kind = item.kind;
    copy3(r.point, item.reported);
    copy3(r.vertex, item.position);
    copy3(r.endA, item.endA);
    copy3(r.endB, item.endB);
    copy3(r.centre, item.hole.centre);
    copy3(r.rim, item.hole.rim);
    r.diameter = item.hole.diameter;
    r.valueFactor = item.hole.factor;
    copy3(r.axis, item.hole.axis);
    return r;
}

// Mirror of record_of: a field added to one has to be added to the other, or a pick loses it
// between saving and loading. The kind is not copied because the item's constructor has already
// fixed it.
void fill_from(EPickItem &item, EPickRecord const &r)
{
    copy3(item.reported, r.point);
    copy3(item.position, r.vertex);
    copy3(item.endA, r.endA);
    copy3(item.endB, r.endB);
    copy3(item.hole.centre, r.centre);
    copy3(item.hole.rim, r.rim);
    item.hole.diameter = r.diameter;
    item.hole.factor = r.valueFactor;
    copy3(item.hole.axis, r.axis);
}

// Building a std::string from a null pointer is undefined behaviour, so null becomes an empty
// string.
std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

/* Marks the item highlighted in key; false when it already was. */
bool begin_highlight(EPickItem &item, TC_Key key)
{
    // A second Highlight is ignored until Unhighlight, even with another key, so highlightKey
    // keeps naming the segment that really holds the markers.
    if (item.highlighted)
        return false;
    item.highlighted = true;
    item.highlightKey = key;
    return true;
}

/* Deletes the marker segment name under the item's remembered key. */
void remove_markers(EPickItem &item, char const *name)
{
    if (!item.highlighted)
        return;
    // Cleared before the manager is asked for, so the item counts as unhighlighted even when there
    // is nothing to delete from.
    item.highlighted = false;
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || item.highlightKey == -1)
        return;
    manager->TC_Open_Segment_By_Key(item.highlightKey);
    if (manager->TC_QShow_Existence(name, "self") == 1)
        manager->TC_Delete_Segment(name);
    manager->TC_Close_Segment();
}

// Reads from the currently open segment, so the caller opens it first; a segment without user
// options counts as 0.
int user_count(ITolvarManager *manager, char const *name)
{
    EString value;
    if (manager->TC_Show_Existence("user options") <= 0)
        return 0;
    manager->TC_Show_One_User_Option(name, value);
    return value.GetAsInt();
}

// Also acts on the open segment; the text written here is what user_count reads back.
void set_total(ITolvarManager *manager, int total)
{
    EString option;
    option.Format("totalhighlights = %d", total);
    manager->TC_Set_User_Options(option.GetAsMBCS());
}

} // namespace

EString EPickNone::ToText() { return WritePickText(record_of(*this)); }
void EPickNone::Highlight(TC_Key, float) {}
void EPickNone::Unhighlight() {}

// Each kind with markers calls Unhighlight from its own destructor: by the time the base
// destructor runs, the derived override can no longer be reached.
EPickPoint::~EPickPoint() { Unhighlight(); }

EString EPickPoint::ToText() { return WritePickText(record_of(*this)); }

void EPickPoint::Highlight(TC_Key key, float size)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !begin_highlight(*this, key))
        return;
    // Reach of the marker from the vertex: size 10 gives 3.5, so the diagonals run 3.5 either way
    // in x and y, and the third line is 7 long along z.
    float const e = size * 0.35f;
    float const *v = position;
    manager->TC_Open_Segment_By_Key(key);
    manager->TC_Open_Segment("highlighted points");
    manager->TC_Set_Line_Weight(2);
    manager->TC_Set_Visibility("lines=on");
    manager->TC_Insert_Line(v[0] - e, v[1] - e, v[2], v[0] + e, v[1] + e, v[2]);
    manager->TC_Insert_Line(v[0] - e, v[1] + e, v[2], v[0] + e, v[1] - e, v[2]);
    manager->TC_Insert_Line(v[0], v[1], v[2] + e, v[0], v[1], v[2] - e);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void EPickPoint::Unhighlight() { remove_markers(*this, "highlighted points"); }

EPickEdge::~EPickEdge() { Unhighlight(); }

EString EPickEdge::ToText() { return WritePickText(record_of(*this)); }

void EPickEdge::Highlight(TC_Key key, float)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !begin_highlight(*this, key))
        return;
    manager->TC_Open_Segment_By_Key(key);
    manager->TC_Open_Segment("highlighted edges");
    manager->TC_Set_Line_Weight(3);
    manager->TC_Set_Visibility("lines=on");
    manager->TC_Insert_Line(endA[0], endA[1], endA[2], endB[0], endB[1], endB[2]);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void EPickEdge::Unhighlight() { remove_markers(*this, "highlighted edges"); }

EPickHole::~EPickHole() { Unhighlight(); }

EString EPickHole::ToText() { return WritePickText(record_of(*this)); }

// Dividing by the value factor turns the measured diameter back into a length in the scene:
// diameter 20 with factor 2 gives radius 5 and a cross of 2.5. The size argument plays no part.
void EPickHole::Highlight(TC_Key key, float)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !begin_highlight(*this, key))
        return;
    // The value factor is never 0 (the reader and the makers see to it).
    float const radius = hole.diameter * 0.5f / (hole.factor != 0 ? hole.factor : 1.0f);
    manager->TC_Open_Segment_By_Key(key);
    manager->TC_Open_Segment("highlighted holes");
    manager->TC_Set_Line_Weight(3);
    manager->TC_Set_Marker_Symbol("*");
    manager->TC_Set_Visibility("lines=on,markers=on,faces=off");
    InsertCrossAboutAxis(hole.centre, hole.axis, radius * 0.5f);
    InsertCircleAboutAxis(hole.centre, hole.axis, radius);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void EPickHole::Unhighlight() { remove_markers(*this, "highlighted holes"); }

EPickFace::~EPickFace() { Unhighlight(); }

// With no manager or no shell, WriteFaceText still gets the reported point and writes a "bad face"
// record, so the text keeps its four-part form.
EString EPickFace::ToText()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EString model;
    if (manager && modelKey != -1)
        manager->TC_Show_Segment(modelKey, model);
    return WriteFaceText(reported, manager, shellKey, model);
}

// The outline is the shell itself, included a second time under the dimension's segment. An
// include takes a whole segment, so the shell is first moved alone into one of its own, which the
// highlights of that face share and count.
void EPickFace::Highlight(TC_Key key, float)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || highlighted || shellKey == -1)
        return;
    // The result can be ignored, since highlighted was tested above; the call is made for the
    // state it records.
    begin_highlight(*this, key);
    EString name;
    name.Format("highlighted face %ld", static_cast<long>(shellKey));
    manager->TC_Open_Segment_By_Key(key);
    // The key is kept so that the marker can be reopened below, once the shell has been isolated.
    TC_Key const marker = manager->TC_KOpen_Segment(name.GetAsMBCS());
    manager->TC_Flush_Contents("...", "everything");
    manager->TC_Set_Edge_Weight(3);
    manager->TC_Set_Visibility("off,edges=(perimeters=on)");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    // Asked for by key each time, because a highlight changes the shell's owner.
    EString ownerName;
    manager->TC_Show_Owner_By_Key(shellKey, ownerName);
    std::string const owner = utf8(ownerName);
    TC_Key temp = -1;
    if (owner.find("temp highlight") != std::string::npos) {
        // Isolated already by another dimension: one more highlight.
        temp = manager->TC_KOpen_Segment(owner.c_str());
        set_total(manager, user_count(manager, "totalhighlights") + 1);
        manager->TC_Close_Segment();
    } else {
        EString tempName;
        tempName.Format("temp highlight %ld", static_cast<long>(shellKey));
        manager->TC_Open_Segment(owner.c_str());
        temp = manager->TC_KOpen_Segment(tempName.GetAsMBCS());
        manager->TC_Move_By_Key(shellKey, ".");
        // The first highlight starts the count. A second dimension on the same face makes it 2;
        // dropping one leaves 1 and the shell stays, dropping the other gives 0 and the shell goes
        // back.
        set_total(manager, 1);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }

    // The include hangs under the dimension's segment and not the model's, so the model's net
    // matrix is copied onto it to bring the outline over the face. Without a model key the
    // identity is used.
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (modelKey != -1) {
        manager->TC_Open_Segment_By_Key(modelKey);
        manager->TC_Show_Net_Modelling_Matrix(matrix);
        manager->TC_Close_Segment();
    }
    manager->TC_Open_Segment_By_Key(marker);
    manager->TC_Open_Segment("face");
    manager->TC_Include_Segment_By_Key(temp);
    manager->TC_Set_Modelling_Matrix(matrix);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void EPickFace::Unhighlight()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !highlighted || shellKey == -1)
        return;
    highlighted = false;
    manager->TC_Open_Segment_By_Key(highlightKey);
    EString ownerName;
    manager->TC_Show_Owner_By_Key(shellKey, ownerName);
    std::string const owner = utf8(ownerName);
    manager->TC_Open_Segment(owner.c_str());
    // One highlight fewer, read and written back while the shell's isolating segment is open.
    int const total = user_count(manager, "totalhighlights") - 1;
    set_total(manager, total > 0 ? total : 0);
    manager->TC_Close_Segment();
    if (total <= 0) {
        EString up;
        manager->TC_Show_Owner(owner.c_str(), up);
        // The shell has to move out before its segment is deleted, or it would be deleted along
        // with it.
        manager->TC_Move_By_Key(shellKey, utf8(up).c_str());
        manager->TC_Delete_Segment(owner.c_str());
    }
    EString name;
    name.Format("highlighted face %ld", static_cast<long>(shellKey));
    if (manager->TC_QShow_Existence(name.GetAsMBCS(), "self") == 1)
        manager->TC_Delete_Segment(name.GetAsMBCS());
    manager->TC_Close_Segment();
}

// The caller owns the item. ReadPickText reads the kind first, and that decides which class is
// made and how the rest of the text is read.
EPickItem *CreatePickFromText(char const *text, TC_Key modelKey)
{
    EPickRecord const record = ReadPickText(text);
    EPickItem *item = nullptr;
    switch (record.kind) {
    case kPickPoint: item = new EPickPoint; break;
    case kPickEdge: item = new EPickEdge; break;
    case kPickHole: item = new EPickHole; break;
    case kPickFace: {
        // Face texts hold paths and points instead of keys, so they are resolved against the scene
        // here. The case returns at once because fill_from would add nothing for a face.
        EFaceRecord const face = ReadFaceText(TolvarUtils::Manager(), text, modelKey);
        auto *pick = new EPickFace;
        copy3(pick->reported, face.pick.point);
        pick->shellKey = face.shell;
        pick->modelKey = face.model;
        return pick;
    }
    default: return new EPickNone;
    }
    fill_from(*item, record);
    return item;
}
