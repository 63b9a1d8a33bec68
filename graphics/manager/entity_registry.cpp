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
#include <cstdint>
#include <iterator>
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

/* The same names hashed: a search looks up one name per object it finds,
 * so a name is found with one hash and one comparison. Each slot holds an
 * index into g_index plus one, 0 for an empty slot (open addressing,
 * linear probing). Left empty, and the sorted index searched instead, when
 * the registry holds more names than half the slots. */
constexpr size_t kNameSlots = 64;
uint8_t g_name_slots[kNameSlots];
bool g_name_slots_used = false;

/* FNV-1a over the name's bytes. */
uint32_t name_hash(std::string_view name)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

void rebuild_index()
{
    g_index.clear();
    g_index.reserve(g_registry.size());
    for (EntityTypeRegistry::value_type const &entry : g_registry)
        g_index.emplace_back(entry.first.GetAsMBCS(), entry.second);
    std::sort(g_index.begin(), g_index.end());
    std::fill(std::begin(g_name_slots), std::end(g_name_slots), uint8_t{0});
    g_name_slots_used = g_index.size() <= kNameSlots / 2;
    if (!g_name_slots_used)
        return;
    for (size_t i = 0; i < g_index.size(); ++i) {
        size_t slot = name_hash(g_index[i].first) % kNameSlots;
        while (g_name_slots[slot] != 0)
            slot = (slot + 1) % kNameSlots;
        g_name_slots[slot] = static_cast<uint8_t>(i + 1);
    }
}

/* Builds the registry when the library loads and destroys it when the
 * library unloads. */
struct RegistryLifetime {
    RegistryLifetime() { BuildEntityTypeRegistry(); }
    ~RegistryLifetime() { DestroyEntityTypeRegistry(); }
} const g_registry_lifetime;

/* The creator registered under `wanted` (a name in its narrow form), or
 * null. */
EDbEntityCreator const *creator_for(std::string_view wanted)
{
    if (g_name_slots_used) {
        // At most half the slots are taken, so the probe meets an empty one.
        for (size_t slot = name_hash(wanted) % kNameSlots; g_name_slots[slot] != 0; slot = (slot + 1) % kNameSlots) {
            std::pair<std::string, EDbEntityCreator *> const &entry = g_index[g_name_slots[slot] - 1u];
            if (entry.first == wanted)
                return entry.second;
        }
        return nullptr;
    }
    auto const found = std::lower_bound(
        g_index.begin(), g_index.end(), wanted,
        [](std::pair<std::string, EDbEntityCreator *> const &entry, std::string_view key) { return entry.first < key; });
    return found != g_index.end() && found->first == wanted ? found->second : nullptr;
}

/* creator_for of a zero-terminated name: with the hashed names, the name
 * is hashed and measured in one pass. */
EDbEntityCreator const *creator_for_text(char const *name)
{
    if (!g_name_slots_used)
        return creator_for(name);
    uint32_t hash = 2166136261u;
    size_t length = 0;
    for (; name[length] != '\0'; ++length)
        hash = (hash ^ static_cast<unsigned char>(name[length])) * 16777619u;
    std::string_view const wanted(name, length);
    for (size_t slot = hash % kNameSlots; g_name_slots[slot] != 0; slot = (slot + 1) % kNameSlots) {
        std::pair<std::string, EDbEntityCreator *> const &entry = g_index[g_name_slots[slot] - 1u];
        if (entry.first == wanted)
            return entry.second;
    }
    return nullptr;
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
    std::fill(std::begin(g_name_slots), std::end(g_name_slots), uint8_t{0});
    g_name_slots_used = false;
}

EDbEntity::EDbEntityType EntityTypeForKey(TC_Key key)
{
    EDbEntityCreator const *creator = creator_for(type_name_of_key(key).GetAsMBCS());
    return creator ? creator->GetTypeID() : EDbEntity::UntypedEntity;
}

EDbEntity *NewEntityForKey(TC_Key key)
{
    return NewEntityForTypeName(type_name_of_key(key), key);
}

EDbEntity *NewEntityForTypeName(EString const &name, TC_Key key)
{
    return NewEntityForTypeName(name.GetAsMBCS(), key);
}

EDbEntity *NewEntityForTypeName(char const *name, TC_Key key)
{
    if (EDbEntityCreator const *creator = creator_for_text(name))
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
