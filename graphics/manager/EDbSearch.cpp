/*
 * EDbSearch.cpp - the entity vector and the two search objects over the
 * graphics core's contents and segment searches.
 *
 * A search holds the manager's call lock from its begin (construction) to
 * its end (destruction); the segment opened around the begin nests inside
 * that hold. A found object's wrapper is made from the type name the
 * contents search answers with it, so no second query of the object's type
 * is needed.
 */
#include "graphics/manager/EDbSearch.h"

#include <new>
#include <utility>

#include "graphics/manager/entity_registry.h"
#include "graphics/manager/wrapper_support.h"

/* ---- EDbEntityVec ---- */

namespace {

/* A new wrapper of the same class, key and kind as `entity`: the registry's
 * creator of its kind, which makes the same class; a plain EDbEntity for an
 * untyped one. */
EDbEntity *copy_entity(EDbEntity const *entity)
{
    if (!entity)
        return nullptr;
    EntityTypeRegistry const &registry = entity_type_registry();
    for (EntityTypeRegistry::value_type const &entry : registry) {
        if (entry.second && entry.second->GetTypeID() == entity->GetType())
            return entry.second->Create(entity->GetID());
    }
    return new (std::nothrow) EDbEntity(entity->GetID());
}

} // namespace

EDbEntityVec::EDbEntityVec() = default;

EDbEntityVec::EDbEntityVec(EDbEntityVec const &other)
{
    mEntities.reserve(other.mEntities.size());
    for (EDbEntity const *entity : other.mEntities)
        AddNewedEntityPtr(copy_entity(entity));
}

EDbEntityVec &EDbEntityVec::operator=(EDbEntityVec const &other)
{
    if (this != &other) {
        EDbEntityVec copy(other);
        *this = std::move(copy);
    }
    return *this;
}

EDbEntityVec::EDbEntityVec(EDbEntityVec &&other) noexcept : mEntities(std::move(other.mEntities))
{
    other.mEntities.clear();
}

EDbEntityVec &EDbEntityVec::operator=(EDbEntityVec &&other) noexcept
{
    if (this != &other) {
        Clear();
        mEntities.swap(other.mEntities);
    }
    return *this;
}

EDbEntityVec::~EDbEntityVec()
{
    Clear();
}

EDbEntity *EDbEntityVec::GetAt(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return mEntities[static_cast<size_t>(index)];
}

void EDbEntityVec::Clear()
{
    for (EDbEntity *entity : mEntities)
        delete entity;
    mEntities.clear();
}

void EDbEntityVec::AddNewedEntityPtr(EDbEntity *entity)
{
    if (entity)
        mEntities.push_back(entity);
}

/* ---- EDbEntitySearch ---- */

EDbEntitySearch::EDbEntitySearch(EDbEnSegment const &segment, int mask, EString const &path, bool keep)
    : mKept(keep ? new (std::nothrow) EDbEntityVec : nullptr), mBegun(false)
{
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    EString const types = EntityTypeList(mask);
    // The core reads an empty type list as "everything"; a mask that names
    // no kind of wrapper asks for nothing, so no search begins.
    if (types.IsEmpty())
        return;
    if (segment.IsValid()) {
        SegmentByKey open(manager, segment.GetID());
        manager->TC_Begin_Contents_Search(path.GetAsMBCS(), types.GetAsMBCS());
    } else {
        manager->TC_Begin_Contents_Search(path.GetAsMBCS(), types.GetAsMBCS());
    }
    mBegun = true;
}

EDbEntitySearch::~EDbEntitySearch()
{
    if (mBegun) {
        if (ITolvarManager *manager = wrapper_manager())
            manager->TC_End_Contents_Search();
    }
    delete mKept;
}

int EDbEntitySearch::Count() const
{
    int32_t count = 0;
    if (mBegun) {
        if (ITolvarManager *manager = wrapper_manager())
            manager->TC_Show_Contents_Count(&count);
    }
    return count;
}

EDbEntity *EDbEntitySearch::FindNext() const
{
    if (!mBegun)
        return nullptr;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return nullptr;
    EString type;
    TC_Key key = -1;
    if (!manager->TC_Find_Contents(type, &key))
        return nullptr;
    EDbEntity *entity = NewEntityForTypeName(type, key);
    if (mKept)
        mKept->AddNewedEntityPtr(entity);
    return entity;
}

/* ---- EDbSegmentSearch ---- */

EDbSegmentSearch::EDbSegmentSearch(EString const &pattern)
{
    Begin(nullptr, pattern);
}

EDbSegmentSearch::EDbSegmentSearch(EDbEnSegment const &segment, EString const &pattern)
{
    Begin(&segment, pattern);
}

void EDbSegmentSearch::Begin(EDbEnSegment const *segment, EString const &pattern)
{
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    if (segment && segment->IsValid()) {
        // A relative pattern is taken below the segment opened for the
        // begin.
        SegmentByKey open(manager, segment->GetID());
        manager->TC_Begin_Segment_Search(pattern.GetAsMBCS());
    } else {
        manager->TC_Begin_Segment_Search(pattern.GetAsMBCS());
    }
    mBegun = true;
}

EDbSegmentSearch::~EDbSegmentSearch()
{
    if (!mBegun)
        return;
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_End_Segment_Search();
}

int EDbSegmentSearch::Count() const
{
    int32_t count = 0;
    if (mBegun) {
        if (ITolvarManager *manager = wrapper_manager())
            manager->TC_Show_Segment_Count(&count);
    }
    return count;
}

EDbEnSegment EDbSegmentSearch::FindNext()
{
    if (!mBegun)
        return EDbEnSegment();
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return EDbEnSegment();
    EString name;
    if (!manager->TC_Find_Segment(name))
        return EDbEnSegment();
    return EDbEnSegment(name);
}
