/*
 * EDbEntity.cpp - the operations every entity wrapper shares: owner, move,
 * drawing order, deletion, bounding box and the kind of a key. Each is one
 * manager call (a move one bracket of three) on the calling thread's
 * manager; a wrapper of key -1 never reaches the core.
 */
#include "graphics/manager/EDbEntity.h"

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EGeoBox.h"
#include "graphics/manager/entity_registry.h"
#include "graphics/manager/wrapper_support.h"

EDbEntity::EDbEntity(TC_Key key) : mKey(key), mType(UntypedEntity) {}

EDbEntity::~EDbEntity() = default;

EDbEnSegment EDbEntity::GetParent() const
{
    if (mKey == -1)
        return EDbEnSegment();
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return EDbEnSegment();
    return EDbEnSegment(manager->TC_KShow_Owner_By_Key(mKey));
}

void EDbEntity::Move(EDbEnSegment const &target) const
{
    if (!IsValid() || !target.IsValid())
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    SegmentByKey open(manager, target.GetID());
    manager->TC_Move_By_Key(mKey, ".");
}

void EDbEntity::BringToFront() const
{
    if (mKey == -1)
        return;
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Bring_To_Front_By_Key(mKey);
}

void EDbEntity::Delete()
{
    if (mKey == -1)
        return;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return;
    manager->TC_Delete_By_Key(mKey);
    mKey = -1;
    mType = UntypedEntity;
}

bool EDbEntity::ComputeBoundingCuboid(EGeoBox &box) const
{
    if (mKey == -1)
        return false;
    ITolvarManager *manager = wrapper_manager();
    if (!manager)
        return false;
    float minimum[3] = {0.0f, 0.0f, 0.0f};
    float maximum[3] = {0.0f, 0.0f, 0.0f};
    bool const found = manager->TC_Compute_Circumcuboid_By_Key(mKey, minimum, maximum) != 0;
    box.Set(EGeoPoint(minimum[0], minimum[1], minimum[2]), EGeoPoint(maximum[0], maximum[1], maximum[2]));
    return found;
}

EDbEntity::EDbEntityType EDbEntity::GetTypeFromID(TC_Key key)
{
    return EntityTypeForKey(key);
}
