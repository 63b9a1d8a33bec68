/*
 * comment_display.cpp - comment visibility, markup item display and
 * comment style through the calling thread's graphics manager.
 *
 * Option texts with numbers are formatted by EString (the "C" locale) and
 * sizes read back through comment_texts (the "C" locale too), so a comment
 * keeps its font size under any process locale.
 */
#include "redline/model/comment_display.h"

#include <cmath>
#include <string>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/ITolvarManager.h"
#include "graphics/manager/manager_lookups.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevrautils/FontUtils.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/thread/thread.h"
#include "redline/model/comment_texts.h"
#include "redline/model/review_model.h"
#include "redline/model/segment_scopes.h"

namespace {

using redline_model::OpenSegment;
using redline_model::utf8;

void *g_markup_event_sender = nullptr;

/* The line spacing every markup text uses. */
constexpr double kMarkupLineSpacing = 0.9;

/* Names of the auxiliary segments below markup items that never show. */
const char *const kHiddenAuxiliaryNames[] = {"info", "camera", "description", "title", "original text"};

bool same_folded(const std::string &a, const char *b) { return EString(a.c_str()).CompareNoCase(EString(b)) == 0; }

/* The comments to work on: comment alone, or every comment for -1. */
void comments_of(TolvarView *view, TC_Key comment, EDynList &list)
{
    if (comment != -1)
        list.Append(comment);
    else
        NevraCommentHelper::GetAllComments(view, list, false);
}

/* How ShowMarkupItems treats a segment, by its last name component. */
enum class ItemKind { Filled, Icon, Comment, Auxiliary, Other };

ItemKind classify(const std::string &name)
{
    if (same_folded(name, "filled"))
        return ItemKind::Filled;
    if (same_folded(name, "icon"))
        return ItemKind::Icon;
    if (name.find("comment") != std::string::npos)
        return ItemKind::Comment;
    for (const char *auxiliary : kHiddenAuxiliaryNames) {
        if (same_folded(name, auxiliary))
            return ItemKind::Auxiliary;
    }
    return ItemKind::Other;
}

} // namespace

void SetMarkupEventSender(void *sender) { g_markup_event_sender = sender; }

namespace {

/* The batches living on the thread, and whether they held back an event. */
thread_local int t_batches = 0;
thread_local bool t_held = false;

void send_markup_changed()
{
    if (ViewerEventSource *events = CurrentEventSource(platform::current_thread_id())) {
        EAppEvent event(&nevraview::kEventMarkupChanged, g_markup_event_sender);
        events->Send(&event);
    }
}

} // namespace

MarkupChangeBatch::MarkupChangeBatch() { ++t_batches; }

MarkupChangeBatch::~MarkupChangeBatch()
{
    if (--t_batches == 0 && t_held) {
        t_held = false;
        send_markup_changed();
    }
}

namespace {

/* Deletes the open comment's "icon" when it has one. */
void remove_open_comment_icon(ITolvarManager *manager)
{
    if (manager->TC_QShow_Existence("icon", "self") > 0)
        manager->TC_Delete_Segment("icon");
}

/* Tells the markup's listeners of a change, or holds it back while a
 * batch lasts. */
void markup_changed()
{
    if (t_batches > 0)
        t_held = true;
    else
        send_markup_changed();
}

} // namespace

void RemoveCommentIcon(TC_Key comment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    {
        OpenSegment open(manager, comment);
        if (open)
            remove_open_comment_icon(manager);
    }
    markup_changed();
}

namespace {

/* Deletes the icon of comment, which is open, when it has one. Most
 * comments have none: one read of the names of its parts says so, where
 * the core answers them by themselves, before a search by pathname. */
void remove_comment_icon(ITolvarManager *manager, TC_Key comment)
{
    if (!EDbEnSegment(comment).NoSubsegmentNamed("icon"))
        remove_open_comment_icon(manager);
}

/* SetCommentShown of the open comment, without the display update. */
void show_open_comment(ITolvarManager *manager, TolvarView *view, TC_Key comment, bool show, bool mark_seen)
{
    // The comment is open: its icon goes without opening it again.
    if (!show) {
        manager->TC_Set_Visibility("off");
        remove_comment_icon(manager, comment);
        markup_changed();
        manager->TC_Set_Rendering_Options("attribute lock=visibility");
    } else {
        manager->TC_UnSet_Visibility();
        manager->TC_UnSet_One_Rendering_Option("attribute lock");
        manager->TC_Set_Visibility("edges=on,lines=on,faces=off");
        remove_comment_icon(manager, comment);
        markup_changed();
        if (mark_seen)
            MarkCommentSeen(view, comment);
    }
}

} // namespace

void SetCommentShown(TolvarView *view, TC_Key comment, bool show, bool update, bool mark_seen)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    {
        OpenSegment open(manager, comment);
        if (!open)
            return;
        show_open_comment(manager, view, comment, show, mark_seen);
    }
    if (!update)
        return;
    // A view that gathers its updates draws this one with the others.
    if (view && view->GetViewUpdateMode() == 1)
        view->Update();
    else
        manager->TC_Update_Display();
}

void ShowMarkupItems(TC_Key segment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    ItemKind kind = ItemKind::Other;
    std::vector<TC_Key> subsegments;
    {
        OpenSegment open(manager, segment);
        if (!open)
            return;
        EString path;
        manager->TC_Show_Segment(segment, path);
        std::string const pathname = utf8(path);
        bool const measurement = pathname.find("/measurements") != std::string::npos;
        size_t const slash = pathname.rfind('/');
        kind = classify(slash == std::string::npos ? pathname : pathname.substr(slash + 1));
        switch (kind) {
        case ItemKind::Filled:
            if (!measurement) {
                manager->TC_Set_Visibility("polygons=on,edges=on");
                manager->TC_Set_Visibility("markers=off,lighting=off,cutting planes = off");
            }
            break;
        case ItemKind::Auxiliary:
            manager->TC_Set_Visibility("off");
            break;
        case ItemKind::Other:
            if (!measurement) {
                manager->TC_Set_Visibility("geometry=on,faces=off");
                manager->TC_Set_Visibility("markers=off,lighting=off,cutting planes = off");
            }
            break;
        case ItemKind::Icon:
        case ItemKind::Comment:
            break;
        }
        manager->TC_Begin_Contents_Search(".", "subsegments");
        EString type;
        TC_Key key = -1;
        while (manager->TC_Find_Contents(type, &key))
            subsegments.push_back(key);
        manager->TC_End_Contents_Search();
    }
    if (kind == ItemKind::Icon) {
        manager->TC_Delete_By_Key(segment);
        return;
    }
    for (TC_Key key : subsegments)
        ShowMarkupItems(key);
}

bool HideOtherComments(TolvarView *view, TC_Key comment, bool hide_all)
{
    if (!view)
        return false;
    // The markup's listeners hear of the change once, when every comment
    // is done, not once for each.
    MarkupChangeBatch one_change;
    EDynList comments;
    NevraCommentHelper::GetAllComments(view, comments, false);
    TolvarModel *model = view->GetTolvarModel();
    if (model && model->GetNevraType() == TolvarModel::kDrawing) {
        TC_Key const container = view->GetActiveSheetKey();
        for (int i = 0; i < comments.Count(); ++i) {
            TC_Key const key = comments.At(i);
            SetCommentShown(view, key, SheetOfSegment(view, key) == container, false, false);
        }
        return false;
    }
    bool hid = false;
    for (int i = 0; i < comments.Count(); ++i) {
        TC_Key const key = comments.At(i);
        if (key == comment)
            continue;
        if (comment == -1 && !hide_all && CommentHasIcon(key))
            continue;
        SetCommentShown(view, key, false, false, false);
        hid = true;
    }
    return hid;
}

namespace {

/* Sets the open segment's text font line spacing to the markup's where
 * its text font sets another. */
void normalize_open_line_spacing(ITolvarManager *manager)
{
    if (!manager->TC_Show_Existence("text font"))
        return;
    EString font;
    manager->TC_Show_Text_Font(font);
    EString const spacing = LineSpacingOfFontText(font);
    if (spacing.IsEmpty() || spacing.GetAsDouble() == kMarkupLineSpacing)
        return;
    EString option;
    option.Format(EString("line spacing=%f"), kMarkupLineSpacing);
    manager->TC_Set_Text_Font(option.GetAsUTF8());
}

/* ResetCommentVisibility of count comments from keys; with normalize,
 * each comment's line spacing is normalized first, in the same opening of
 * the comment (a merge refreshes every comment it files, and each opening
 * by key asks the core what the key names). */
void reset_visibility(TolvarView *view, TC_Key const *keys, size_t count, bool normalize)
{
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    if (!model)
        return;
    ITolvarManager *manager = TolvarUtils::Manager();
    bool const drawing = model->GetNevraType() == TolvarModel::kDrawing;
    bool const redo_items = !drawing && model->GetModelKind() == 2;
    TC_Key const container = view->GetActiveSheetKey();
    // Outside a drawing only the open comment shows: every comment's markup
    // was drawn in its own view, and would lie skewed in any other. The
    // rest stay hidden, as leaving a comment leaves them, until the
    // reviewer opens one.
    TC_Key const open = view->GetReviewState().openCommentKey;
    for (size_t i = 0; i < count; ++i) {
        TC_Key const key = keys[i];
        bool const show = drawing ? SheetOfSegment(view, key) == container : key == open;
        if (normalize && key == -1) {
            // -1 names every comment: their line spacing, as for one.
            NormalizeCommentLineSpacing(view, key);
            continue;
        }
        if (normalize) {
            OpenSegment opened(manager, key);
            if (!opened)
                continue;
            normalize_open_line_spacing(manager);
            show_open_comment(manager, view, key, show, false);
        } else {
            SetCommentShown(view, key, show, false, false);
        }
        if (redo_items)
            ShowMarkupItems(key);
    }
}

} // namespace

void ResetCommentVisibility(TolvarView *view, TC_Key comment)
{
    if (!view || !view->GetTolvarModel())
        return;
    EDynList comments;
    comments_of(view, comment, comments);
    std::vector<TC_Key> keys;
    keys.reserve(static_cast<size_t>(comments.Count()));
    for (int i = 0; i < comments.Count(); ++i)
        keys.push_back(comments.At(i));
    reset_visibility(view, keys.data(), keys.size(), false);
}

void NormalizeCommentLineSpacing(TolvarView *view, TC_Key comment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    EDynList comments;
    comments_of(view, comment, comments);
    for (int i = 0; i < comments.Count(); ++i) {
        OpenSegment open(manager, comments.At(i));
        if (open)
            normalize_open_line_spacing(manager);
    }
}

void RefreshCommentDisplay(TolvarView *view, TC_Key comment)
{
    NormalizeCommentLineSpacing(view, comment);
    ResetCommentVisibility(view, comment);
    if (comment != -1 || NextCommentCount(view, true) > 1)
        return;
    EDynList all;
    int const count = NevraCommentHelper::GetAllComments(view, all, true);
    if (count > 0)
        RaiseCommentCount(view, count);
}

void RefreshCommentsDisplay(TolvarView *view, const std::vector<TC_Key> &comments)
{
    // Without a model no comment's visibility changes, but its line
    // spacing still does.
    if (!view || !view->GetTolvarModel()) {
        for (TC_Key comment : comments)
            NormalizeCommentLineSpacing(view, comment);
        return;
    }
    reset_visibility(view, comments.data(), comments.size(), true);
}

namespace {

/* The face the text of the open segment is drawn with where nothing names
 * one for it: the markup face of the nearest segment above it whose text
 * font names one (with its effects), else the markup's own "Arial". */
void inherited_markup_face(ITolvarManager *manager, EString &name, int &effects)
{
    name = EString("Arial");
    effects = 0;
    TC_Key key = manager->TC_KOpen_Segment(".");
    manager->TC_Close_Segment();
    for (int depth = 0; key != -1 && depth < 256; ++depth) {
        TC_Key const owner = manager->TC_KShow_Owner_By_Key(key);
        if (owner == -1 || owner == key)
            return;
        key = owner;
        OpenSegment open(manager, key);
        if (!open || !manager->TC_Show_Existence("text font"))
            continue;
        EString font;
        manager->TC_Show_Text_Font(font);
        EString const named = FontNameOfFontText(font);
        // Only a markup face ("<face>-GDI-..."): a generic or outline name
        // set above the markup is no face of the markup's own.
        std::string folded = utf8(named);
        for (char &c : folded)
            c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (folded.find("-gdi") == std::string::npos)
            continue;
        ParseMarkupFontName(name, effects, named);
        if (!name.IsEmpty())
            return;
        name = EString("Arial");
        effects = 0;
    }
}

/* The text font set for markup of that face, effects and size: without
 * a size when the size is none (the text keeps the size it inherits, the
 * display taking no font that sizes text to nothing). */
std::string markup_font_spec(const EString &name, int effects, float size)
{
    std::string spec = MarkupTextFontSpec(FontUtils::GetEnglishFontName(name), effects, size).GetAsUTF8();
    if (!(size > 0.0f)) {
        size_t const from = spec.find(", size=");
        size_t const to = from == std::string::npos ? from : spec.find(',', from + 1);
        if (to != std::string::npos)
            spec.erase(from, to - from);
    }
    return spec;
}

} // namespace

void SetMarkupTextFont(const EString &font_name, TolvarView *view, float size, int effects)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager)
        return;
    EString name = font_name;
    if (name.IsEmpty() && view) {
        ViewReviewState const &state = view->GetReviewState();
        name = state.styleFontName;
        size = state.styleFontSize;
        effects = state.styleFontEffects;
    }
    // Neither a face nor a size: the text keeps the font it inherits.
    if (name.IsEmpty() && !(size > 0.0f))
        return;
    // A size without a face: the text keeps the face it is drawn with.
    if (name.IsEmpty())
        inherited_markup_face(manager, name, effects);
    manager->TC_Set_Text_Font(markup_font_spec(name, effects, size).c_str());
}

void ApplyCommentStyle(uint32_t color, TolvarView *view, TC_Key segment, int line_weight, const EString &font_name,
                       int effects, float size, bool geometry)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, segment);
    if (!open)
        return;
    manager->TC_Set_Line_Weight(line_weight);
    manager->TC_Set_Edge_Weight(line_weight);
    manager->TC_Set_Color_By_Value("faces, edges, markers, polylines, text", "RGB", (color & 0xFF) / 255.0,
                                   ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
    SetMarkupTextFont(font_name, view, size, effects);
    manager->TC_Set_Visibility("lighting=off");
    manager->TC_Set_Text_Alignment("<v");
    if (geometry)
        manager->TC_Set_Visibility("geometry=on,faces=off,markers=off,cutting planes=off");
}

void ApplyCommentSettings(TolvarView *view, TC_Key segment, const ECommentInfo &settings)
{
    unsigned const changed = settings.changed;
    if ((changed & ECommentInfo::kAllSettings) == ECommentInfo::kAllSettings) {
        ApplyCommentStyle(settings.color, view, segment, settings.lineWeight, settings.fontName, settings.fontEffects,
                          settings.fontSize, false);
        return;
    }
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, segment);
    if (!open || changed == 0)
        return;
    if (changed & ECommentInfo::kLineWeightSetting) {
        manager->TC_Set_Line_Weight(settings.lineWeight);
        manager->TC_Set_Edge_Weight(settings.lineWeight);
    }
    uint32_t const color = settings.color;
    if (changed & ECommentInfo::kColorSetting)
        manager->TC_Set_Color_By_Value("faces, edges, markers, polylines, text", "RGB", (color & 0xFF) / 255.0,
                                       ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
    unsigned const font_parts = ECommentInfo::kFontNameSetting | ECommentInfo::kFontSizeSetting |
                                ECommentInfo::kBoldSetting | ECommentInfo::kItalicSetting;
    if (!(changed & font_parts))
        return;
    // The text font is one attribute: the parts not changed are the
    // comment's own, or, for a comment without a font of its own, those of
    // the view's current style its text is drawn with.
    EString name;
    int effects = 0;
    float size = 0.0f;
    if (!ReadOpenTextFont(manager, name, effects, size) && view) {
        ViewReviewState const &state = view->GetReviewState();
        name = state.styleFontName;
        size = state.styleFontSize;
        effects = state.styleFontEffects;
    }
    if (changed & ECommentInfo::kFontNameSetting)
        name = settings.fontName;
    if (changed & ECommentInfo::kFontSizeSetting)
        size = settings.fontSize;
    // A height or an effect set alone on a comment whose text font names
    // no face keeps the face its text is drawn with.
    if (name.IsEmpty())
        inherited_markup_face(manager, name, effects);
    for (int bit : {int(ECommentInfo::kBoldSetting), int(ECommentInfo::kItalicSetting)}) {
        int const effect = bit == ECommentInfo::kBoldSetting ? 1 : 2;
        if (changed & unsigned(bit))
            effects = (effects & ~effect) | (settings.fontEffects & effect);
    }
    // A comment whose text keeps the size it inherits gets the font
    // without one, so that a face or an effect set alone sticks.
    manager->TC_Set_Text_Font(markup_font_spec(name, effects, size).c_str());
}

void ReadCommentStyle(ECommentInfo &info, TC_Key segment)
{
    info = ECommentInfo();
    ITolvarManager *manager = TolvarUtils::Manager();
    OpenSegment open(manager, segment);
    if (!open)
        return;

    info.lineWeight = ReadOpenLineWeight(manager);

    EString original;
    float rgb[3] = {0, 0, 0};
    EString space;
    if (TolvarUtils::UserOptionExists("origcolor") && TolvarUtils::GetUserOption("origcolor", original) &&
        original.GetLength() > 2) {
        // The stored colour text without the brackets around it, read back
        // by value through a scratch segment.
        EString const text = original.Mid(1, original.GetLength() - 2);
        manager->TC_Open_Segment("colortmp");
        manager->TC_Set_Color(text.GetAsUTF8());
        manager->TC_Show_One_Net_Color_By_Value("faces", space, rgb);
        manager->TC_Close_Segment();
        manager->TC_Delete_Segment("colortmp");
    } else {
        manager->TC_Show_One_Net_Color_By_Value("faces", space, rgb);
    }
    auto byte = [](float value) {
        float const scaled = value * 255.0f;
        if (!(scaled > 0.0f))
            return 0u;
        return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
    };
    info.color = byte(rgb[0]) | (byte(rgb[1]) << 8) | (byte(rgb[2]) << 16);

    if (ReadOpenTextFont(manager, info.fontName, info.fontEffects, info.fontSize))
        info.displayName = info.fontName;
}

int ReadOpenLineWeight(ITolvarManager *manager)
{
    float weight = 1.0f;
    if (manager->TC_Show_Existence("line weight"))
        manager->TC_Show_Line_Weight(&weight);
    if (!std::isfinite(weight))
        weight = 1.0f;
    weight = std::fmax(-1.0e9f, std::fmin(weight, 1.0e9f));
    return static_cast<int>(std::floor(weight));
}

bool ReadOpenTextFont(ITolvarManager *manager, EString &name, int &effects, float &size)
{
    if (!manager->TC_Show_Existence("text font"))
        return false;
    EString font;
    manager->TC_Show_Text_Font(font);
    EString parsed;
    int parsed_effects = 0;
    ParseMarkupFontName(parsed, parsed_effects, FontNameOfFontText(font));
    name = parsed;
    effects = parsed_effects;
    size = FontSizeOfFontText(font);
    return true;
}
