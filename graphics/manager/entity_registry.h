/*
 * entity_registry.h - the entity-type registry (internal to the library):
 * one process-wide map from the graphics core's type name of an object to
 * the creator of its wrapper class, so that a search or a selection that
 * yields a bare key can hand back a wrapper of the right class.
 *
 * The registry is a static object of the library: built when the library
 * loads (before any wrapper can be used), destroyed when it unloads, and
 * only read in between, without a lock. It is ordered by EString's
 * ordering.
 */
#pragma once

#include <map>

#include "graphics/manager/EDbEntity.h"
#include "graphics/manager/EString.h"

/* The maker of one wrapper class; the registry owns its creators. */
class EDbEntityCreator {
public:
    virtual ~EDbEntityCreator();
    /* The class's kind code. */
    virtual EDbEntity::EDbEntityType GetTypeID() const = 0;
    /* The class's type name. */
    virtual EString GetTypeName() const = 0;
    /* A new wrapper of the class for the key; the caller owns it. */
    virtual EDbEntity *Create(TC_Key key) const = 0;
};

/* Type name to creator, ordered by EString's ordering. */
using EntityTypeRegistry = std::map<EString, EDbEntityCreator *>;

/* The registry itself (empty before the library's load and after its
 * unload). */
EntityTypeRegistry &entity_type_registry();

/* Empties the registry and registers the fifteen creators. */
void BuildEntityTypeRegistry();
/* Stores creator under its type name (the registry takes it), destroying a
 * creator stored there before. */
void RegisterEntityCreator(EDbEntityCreator *creator);
/* Destroys every creator and empties the registry. */
void DestroyEntityTypeRegistry();

/* The kind of the object of `key`: TC_Show_Key_Type through the calling
 * thread's manager, looked up in the registry; UntypedEntity for a name not
 * registered, a key that names nothing, or a thread without a manager. */
EDbEntity::EDbEntityType EntityTypeForKey(TC_Key key);
/* A new wrapper for `key` of the class its type name registers, or a plain
 * EDbEntity (kind 0) for a name not registered. The caller owns it;
 * null only when memory runs out. */
EDbEntity *NewEntityForKey(TC_Key key);
/* The same for an object whose type name the caller already knows (as a
 * contents search answers it), without asking the core again. */
EDbEntity *NewEntityForTypeName(EString const &name, TC_Key key);
/* The type list of a contents search for a kind mask: -1 "geometry,segment",
 * -2 "geometry", any other mask the registered type names whose code shares
 * a bit with it, in the registry's order, joined by "," without blanks;
 * empty when none does. */
EString EntityTypeList(int mask);
