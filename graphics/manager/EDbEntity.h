/*
 * EDbEntity.h - the base of the entity wrappers: a scene object of the
 * graphics core as the application handles it, by key and kind.
 *
 * A wrapper holds only the object's key and its kind; it never owns the
 * object (destroying a wrapper leaves the object in the scene, only Delete
 * removes it). Every operation asks the graphics core through the calling
 * thread's manager; on a thread without one, and for a wrapper whose key is
 * -1, operations do nothing and answer their defaults.
 *
 * The fifteen derived classes (EDbEnSegment.h, EDbEntities.h) add no fields
 * and no virtual operations. Their kinds form a bit set, so that kinds can
 * be combined into a search mask; EDB_ENTITY_KINDS is the one list of them.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

class EDbEnSegment;
class EGeoBox;

/* X(class, kind enumerator, code, type name): the wrapper classes in the
 * order the entity-type registry registers their creators. The type name is
 * the word by which the graphics core names that kind of object. */
#define EDB_ENTITY_KINDS(X)                                        \
    X(EDbEnSegment, SegmentType, 0x1, "segment")                   \
    X(EDbEnCircle, CircleType, 0x20, "circle")                     \
    X(EDbEnCircularArc, CircularArcType, 0x40, "circular arc")     \
    X(EDbEnCircularChord, CircularChordType, 0x80, "circular chord") \
    X(EDbEnCircularWedge, CircularWedgeType, 0x100, "circular wedge") \
    X(EDbEnImage, ImageType, 0x80000, "image")                     \
    X(EDbEnInclude, IncludeType, 0x2, "include")                   \
    X(EDbEnLine, LineType, 0x800, "line")                          \
    X(EDbEnMarker, MarkerType, 0x10, "marker")                     \
    X(EDbEnMesh, MeshType, 0x8000, "mesh")                         \
    X(EDbEnPolygon, PolygonType, 0x4000, "polygon")                \
    X(EDbEnPolyline, PolylineType, 0x1000, "polyline")             \
    X(EDbEnShell, ShellType, 0x10000, "shell")                     \
    X(EDbEnStyle, StyleType, 0x4, "style")                         \
    X(EDbEnText, TextType, 0x8, "text")

class TOLVAR_EXPORT EDbEntity {
public:
    /* The kind of a wrapper; UntypedEntity marks a plain EDbEntity. */
    enum EDbEntityType : int32_t {
        UntypedEntity = 0,
#define EDB_ENTITY_ENUMERATOR(cls, kind, code, name) kind = code,
        EDB_ENTITY_KINDS(EDB_ENTITY_ENUMERATOR)
#undef EDB_ENTITY_ENUMERATOR
    };

    /* An untyped wrapper (kind 0) for the key. It is never valid: only a
     * wrapper of a kind is. */
    explicit EDbEntity(TC_Key key);
    EDbEntity(EDbEntity const &other) = default;
    EDbEntity &operator=(EDbEntity const &other) = default;
    virtual ~EDbEntity();

    TC_Key GetID() const { return mKey; }
    EDbEntityType GetType() const { return mType; }
    /* True when the key is not -1 and the kind is not 0. */
    bool IsValid() const { return mKey != -1 && mType != UntypedEntity; }
    bool IsSegment() const { return mType == SegmentType; }

    /* The segment that owns the object (TC_KShow_Owner_By_Key); a wrapper
     * of key -1 for key -1, without asking the core. */
    EDbEnSegment GetParent() const;
    /* Moves the object into target (open target, TC_Move_By_Key(key, "."),
     * close) when this wrapper and target are both valid; the wrapper keeps
     * its key. */
    void Move(EDbEnSegment const &target) const;
    /* Draws the object after its siblings (TC_Bring_To_Front_By_Key); nothing
     * for key -1. */
    void BringToFront() const;
    /* Deletes the object from the scene (TC_Delete_By_Key) and leaves this
     * wrapper with key -1 and kind 0. Nothing for key -1, and nothing on a
     * thread without a manager. */
    void Delete();
    /* The object's bounding box (TC_Compute_Circumcuboid_By_Key) into box,
     * and whether the core found one. For key -1 (or without a manager):
     * false, box untouched. */
    bool ComputeBoundingCuboid(EGeoBox &box) const;

    /* Orders wrappers by their keys as signed integers. */
    bool operator<(EDbEntity const &other) const { return mKey < other.mKey; }

    /* The kind of the object of `key` through the entity-type registry
     * (TC_Show_Key_Type); UntypedEntity for a kind without a wrapper class or
     * a key that names nothing. */
    static EDbEntityType GetTypeFromID(TC_Key key);

protected:
    EDbEntity(TC_Key key, EDbEntityType type) : mKey(key), mType(type) {}
    void SetID(TC_Key key) { mKey = key; }

private:
    TC_Key mKey;
    EDbEntityType mType;
};
