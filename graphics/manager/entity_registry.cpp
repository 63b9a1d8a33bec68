/*
 * entity_registry.cpp - the entity-type registry: one creator per wrapper
 * class of EDB_ENTITY_KINDS, stored under the class's type name, and the
 * look-ups that turn a key or a type name into a wrapper of the right class
 * or a kind mask into the type list of a contents search.
 *
 * Look-ups outnumber everything else: a search makes one wrapper per object
 * it finds, so the map is read without a lock and the name a search already
 * holds is looked up directly.
 */
#include "graphics/manager/entity_registry.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EDbEntities.h"
#include "graphics/manager/wrapper_support.h"

namespace {

/* The creator of wrapper class Wrapper of kind Kind. */
template <class Wrapper, EDbEntity::EDbEntityType Kind>
class WrapperCreator final : public EDbEntityCreator {
public:
    EDbEntity::EDbEntityType GetTypeID() const override { return Kind; }
    EString GetTypeName() const override { return Wrapper::GetTypeName(); }
    EDbEntity *Create(TC_Key key) const override { return new (std::nothrow) Wrapper(key); }
};

EntityTypeRegistry g_registry;

/* The registry's names in their narrow form with their creators, sorted
 * by bytes (the order of EString's narrow comparison), so that the name a
 * search answers is found without making EStrings to compare. Rebuilt
 * whenever the registry changes. */
std::vector<std::pair<std::string, EDbEntityCreator *>> g_index;

void rebuild_index()
{
    g_index.clear();
    g_index.reserve(g_registry.size());
    for (EntityTypeRegistry::value_type const &entry : g_registry)
        g_index.emplace_back(entry.first.GetAsMBCS(), entry.second);
    std::sort(g_index.begin(), g_index.end());
}

/* Builds the registry when the library loads and destroys it when the
 * library unloads. */
struct RegistryLifetime {
    RegistryLifetime() { BuildEntityTypeRegistry(); }
    ~RegistryLifetime() { DestroyEntityTypeRegistry(); }
} const g_registry_lifetime;

/* The creator registered under `name`, or null. */
EDbEntityCreator const *creator_for(EString const &name)
{
    std::string_view const wanted(name.GetAsMBCS());
    auto const found = std::lower_bound(
        g_index.begin(), g_index.end(), wanted,
        [](std::pair<std::string, EDbEntityCreator *> const &entry, std::string_view key) { return entry.first < key; });
    return found != g_index.end() && found->first == wanted ? found->second : nullptr;
}

/* The type name of the object of `key` as the core reports it; empty on a
 * thread without a manager or for a key that names nothing. */
EString type_name_of_key(TC_Key key)
{
    EString name;
    if (ITolvarManager *manager = wrapper_manager())
        manager->TC_Show_Key_Type(key, name);
    return name;
}

/* The type list of the two masks that stand for "everything". */
constexpr int kAllGeometryAndSegments = -1;
constexpr int kAllGeometry = -2;

} // namespace

EDbEntityCreator::~EDbEntityCreator() = default;

EntityTypeRegistry &entity_type_registry()
{
    return g_registry;
}

void BuildEntityTypeRegistry()
{
    DestroyEntityTypeRegistry();
#define EDB_REGISTER_CREATOR(cls, kind, code, name) \
    RegisterEntityCreator(new (std::nothrow) WrapperCreator<cls, EDbEntity::kind>);
    EDB_ENTITY_KINDS(EDB_REGISTER_CREATOR)
#undef EDB_REGISTER_CREATOR
}

void RegisterEntityCreator(EDbEntityCreator *creator)
{
    if (!creator)
        return;
    EDbEntityCreator *&slot = g_registry[creator->GetTypeName()];
    if (slot != creator)
        delete slot;
    slot = creator;
    rebuild_index();
}

void DestroyEntityTypeRegistry()
{
    for (EntityTypeRegistry::value_type &entry : g_registry)
        delete entry.second;
    g_registry.clear();
    g_index.clear();
}

EDbEntity::EDbEntityType EntityTypeForKey(TC_Key key)
{
    EDbEntityCreator const *creator = creator_for(type_name_of_key(key));
    return creator ? creator->GetTypeID() : EDbEntity::UntypedEntity;
}

EDbEntity *NewEntityForKey(TC_Key key)
{
    return NewEntityForTypeName(type_name_of_key(key), key);
}

EDbEntity *NewEntityForTypeName(EString const &name, TC_Key key)
{
    if (EDbEntityCreator const *creator = creator_for(name))
        return creator->Create(key);
    return new (std::nothrow) EDbEntity(key);
}

EString EntityTypeList(int mask)
{
    if (mask == kAllGeometryAndSegments)
        return EString("geometry,segment");
    if (mask == kAllGeometry)
        return EString("geometry");
    EString list;
    for (EntityTypeRegistry::value_type const &entry : g_registry) {
        if (!entry.second || (entry.second->GetTypeID() & mask) == 0)
            continue;
        if (!list.IsEmpty())
            list += EString(",");
        list += entry.first;
    }
    return list;
}
