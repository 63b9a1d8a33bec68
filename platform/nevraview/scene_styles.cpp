/*
 * scene_styles.cpp - a scene's named styles: segments of a style library
 * outside every display, coloured and locked through the scene wrappers,
 * which the segments they style take as their attributes.
 */
#include "platform/nevraview/scene_objects.h"

#include <algorithm>

#include "graphics/manager/EDbAttribute.h"

/* ---- EScnStyle ---- */

EScnStyle::EScnStyle(EScnStyleMgr *manager, EString const &name, EDbEnSegment const &segment)
    : mManager(manager), mName(name), mSegment(segment), mColor(0, 0, 0), mTextColor(0, 0, 0)
{
}

EScnStyle::~EScnStyle() = default;

void EScnStyle::SetColor(EColor const &color)
{
    mColor = color;
    // Text keeps its own colour: "geometry" would colour it too.
    mSegment.Color().SetOne(EString("geometry"), color);
    mSegment.Color().SetOne(EString("text"), mTextColor);
}

void EScnStyle::SetTextColor(EColor const &color)
{
    mTextColor = color;
    mSegment.Color().SetOne(EString("text"), color);
}

void EScnStyle::LockColors(bool lock)
{
    mLocked = lock;
    if (lock)
        mSegment.RenderingOptions().SetOneAttributeLock(EString("color"));
    else
        mSegment.RenderingOptions().UnSetOneAttributeLock(EString("color"));
}

void EScnStyle::Delete()
{
    if (mManager)
        mManager->Forget(this);
    mSegment.Delete();
    delete this;
}

/* ---- EScnStyleMgr ---- */

EScnStyleMgr::EScnStyleMgr(EDbEnSegment const &library) : mLibrary(library) {}

EScnStyleMgr::~EScnStyleMgr()
{
    while (!mStyles.empty())
        mStyles.back()->Delete();
    mLibrary.Delete();
}

EScnStyle *EScnStyleMgr::CreateNewStyle(EString const &name)
{
    if (name.IsEmpty())
        return nullptr;
    if (EScnStyle *existing = FindStyleByName(name))
        return existing;
    // The core keeps names in lower case; the style's segment is numbered
    // so that names differing in case get segments of their own.
    EString segmentName;
    segmentName.Format("style %d", mMade++);
    EDbEnSegment const segment = mLibrary.GetSubSegment(segmentName);
    if (!segment.IsValid())
        return nullptr;
    EScnStyle *style = new EScnStyle(this, name, segment);
    mStyles.push_back(style);
    return style;
}

EScnStyle *EScnStyleMgr::FindStyleByName(EString const &name) const
{
    for (EScnStyle *style : mStyles) {
        if (style->GetName() == name)
            return style;
    }
    return nullptr;
}

bool EScnStyleMgr::DeleteStyle(EScnStyle *style)
{
    if (!style || std::find(mStyles.begin(), mStyles.end(), style) == mStyles.end())
        return false;
    style->Delete();
    return true;
}

void EScnStyleMgr::Forget(EScnStyle *style)
{
    mStyles.erase(std::remove(mStyles.begin(), mStyles.end(), style), mStyles.end());
}
