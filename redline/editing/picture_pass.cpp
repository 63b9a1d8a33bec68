/*
 * picture_pass.cpp - the picture pass over stamps and comment images.
 */
#include "redline/editing/picture_pass.h"

#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"

namespace {

// A null pointer from GetAsUTF8 becomes an empty string, since building a std::string from null is
// undefined behaviour.
std::string text_of(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

bool contains(std::string const &text, char const *part) { return text.find(part) != std::string::npos; }

/* The keys of the subsegments of segment (searched with filter) whose
 * last name contains part, in search order. */
std::vector<TC_Key> children_named(ITolvarManager *m, TC_Key segment, char const *filter, char const *part)
{
    // The search runs to its end and the segment is closed before any name is looked up, so no
    // search is open while paths are fetched. Matches keep the search order.
    std::vector<TC_Key> found;
    std::vector<TC_Key> all;
    m->TC_Open_Segment_By_Key(segment);
    m->TC_Begin_Contents_Search(".", filter);
    EString type;
    TC_Key key = -1;
    while (m->TC_Find_Contents(type, &key))
        all.push_back(key);
    m->TC_End_Contents_Search();
    m->TC_Close_Segment();
    for (TC_Key child : all) {
        EString path, name;
        m->TC_Show_Segment(child, path);
        // Index -1 takes the last part of the path: "/a/sheet1/stamps" gives "stamps". Testing the
        // whole path instead would let a child match through its parent's name.
        m->TC_Parse_String(path.GetAsUTF8() ? path.GetAsUTF8() : "", "/", -1, name);
        if (contains(text_of(name), part))
            found.push_back(child);
    }
    return found;
}

/* The items of segment whose type contains "image". */
std::vector<TC_Key> images_in(ITolvarManager *m, TC_Key segment)
{
    // The search takes everything and each key's type is then asked for and tested, so any type
    // name with "image" in it counts.
    std::vector<TC_Key> images;
    m->TC_Open_Segment_By_Key(segment);
    m->TC_Begin_Contents_Search(".", "everything");
    EString type;
    TC_Key key = -1;
    while (m->TC_Find_Contents(type, &key)) {
        EString shown;
        m->TC_Show_Key_Type(key, shown);
        if (contains(text_of(shown), "image"))
            images.push_back(key);
    }
    m->TC_End_Contents_Search();
    m->TC_Close_Segment();
    return images;
}

} // namespace

EPictureScan::~EPictureScan()
{
    // The cleanup sits in the destructor so that it runs however the scans ended. The redraw does
    // not depend on whether anything was deleted, but it needs a view.
    ITolvarManager *m = TolvarUtils::Manager();
    if (m && ScratchStampsExists())
        m->TC_Delete_Segment("/include library/scratchstamps");
    if (mView)
        mView->Update();
}

bool EPictureScan::ScratchStampsExists()
{
    ITolvarManager *m = TolvarUtils::Manager();
    if (!m)
        return false;
    // SegmentExists is given a relative name, so the parent has to be open around the call.
    m->TC_Open_Segment("/include library");
    bool const exists = TolvarUtils::SegmentExists("scratchstamps");
    m->TC_Close_Segment();
    return exists;
}

// The list is emptied before the checks, so an early return leaves it empty and the callers' loops
// do nothing. Falling back to the model's own key lets those loops treat a model without
// configurations like any other.
void EPictureScan::CollectConfigurations()
{
    mConfigurations.clear();
    ITolvarManager *m = TolvarUtils::Manager();
    TC_Key const model = mView && mView->GetModel() ? mView->GetModel()->GetModelKey() : -1;
    if (!m || model == -1)
        return;
    mConfigurations = children_named(m, model, "subsegment", "config");
    if (mConfigurations.empty())
        mConfigurations.push_back(model);
}

// Uses mView without a check: both callers have already returned when the view is null.
void EPictureScan::AddTexture(TC_Key image)
{
    ITolvarManager *m = TolvarUtils::Manager();
    float x = 0, y = 0, z = 0;
    int32_t width = 0, height = 0;
    EString format, name;
    m->TC_Show_Image_Size(image, &x, &y, &z, format, &width, &height);
    // The picture's name is the part of the format string after its last "=", so a string ending
    // in "name=logo" yields "logo".
    m->TC_Parse_String(format.GetAsUTF8() ? format.GetAsUTF8() : "", "=", -1, name);
    if (TolvarModel *model = mView->GetTolvarModel())
        model->AddToTextureList(name);
}

// Works in two passes: first it gathers all stamps and their images, then it changes them, so
// nothing is altered while the tree is being searched.
bool EPictureScan::ScanStamps()
{
    ITolvarManager *m = TolvarUtils::Manager();
    TC_Key const model = mView && mView->GetModel() ? mView->GetModel()->GetModelKey() : -1;
    if (!m || model == -1)
        return false;
    // Key -1 means there is no active sheet. The handle drawing made by StampEditHandlers goes
    // first, even if no stamp is found later.
    if (mView->GetActiveSheetKey() != -1) {
        m->TC_Open_Segment_By_Key(mView->GetActiveSheetKey());
        if (TolvarUtils::SegmentExists("filled_highlight"))
            m->TC_Delete_Segment("filled_highlight");
        m->TC_Close_Segment();
    }
    CollectConfigurations();
    for (TC_Key config : mConfigurations)
        for (TC_Key sheet : children_named(m, config, "subsegment", "sheet"))
            for (TC_Key stamps : children_named(m, sheet, "subsegments", "stamps"))
                for (TC_Key stamp : children_named(m, stamps, "subsegment", "stamp_")) {
                    // Both lists grow together, so mImages[i] belongs to mStamps[i] even when a
                    // stamp has no image and its entry is empty.
                    mStamps.push_back(stamp);
                    mImages.push_back(images_in(m, stamp));
                }
    mConfigurations.clear();
    if (mStamps.empty())
        return false;
    for (size_t i = 0; i < mStamps.size(); ++i) {
        m->TC_Open_Segment_By_Key(mStamps[i]);
        m->TC_Set_Selectability("everything = off");
        m->TC_Close_Segment();
        for (TC_Key image : mImages[i])
            AddTexture(image);
    }
    // Emptied so that a second call does not process the same keys again.
    mStamps.clear();
    mImages.clear();
    return true;
}

// Unlike ScanStamps, this returns true even when no image was found, and it leaves selectability
// alone.
bool EPictureScan::ScanCommentImages()
{
    ITolvarManager *m = TolvarUtils::Manager();
    TC_Key const model = mView && mView->GetModel() ? mView->GetModel()->GetModelKey() : -1;
    if (!m || model == -1)
        return false;
    CollectConfigurations();
    for (TC_Key config : mConfigurations)
        for (TC_Key sheet : children_named(m, config, "subsegment", "sheet"))
            for (TC_Key reviews : children_named(m, sheet, "subsegments", "sheetreviews"))
                for (TC_Key comment : children_named(m, reviews, "subsegment", "comment"))
                    for (TC_Key item : children_named(m, comment, "subsegment", "image_"))
                        for (TC_Key image : images_in(m, item))
                            AddTexture(image);
    mConfigurations.clear();
    return true;
}
