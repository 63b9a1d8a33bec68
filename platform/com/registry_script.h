/*
 * registry_script.h - registry scripts: the text form in which a server
 * describes the keys it registers, parsed by our own reader and applied to
 * the store of platform/config, and the records of type libraries.
 *
 * Script form (one root block per registry root):
 *
 *   HKCR
 *   {
 *       NoRemove CLSID
 *       {
 *           ForceRemove {%CLSID%} = s 'Some Class'
 *           {
 *               LocalServer32 = s '"%MODULE%"'
 *               val AppID = s '{...}'
 *               'Programmable'
 *           }
 *       }
 *   }
 *
 * A key is an optional flag (ForceRemove or NoRemove), its name (a bare
 * word or a '...' text with '' for a quote), optionally "= s 'text'" or
 * "= d 'number'" for its default value, and optionally a block of values
 * ("val name = s|d '...'") and subkeys. "%NAME%" anywhere in a name or text
 * is replaced from the replacement map ("%%" gives "%"); an unknown name
 * is an error. Keywords and root names compare without regard to case.
 *
 * In the store a key is the section "<root>\<path>" (the root spelt out,
 * "HKEY_CLASSES_ROOT"); its default value is the store key "@", its named
 * values store keys of their own. The store cannot hold a key without a
 * value, so a key that the script creates without one gets an empty
 * default value.
 *
 * Registration: a ForceRemove key is deleted with everything below it and
 * made again; other keys are made or kept and their values written.
 * Unregistration: a ForceRemove key is deleted with everything below it; a
 * NoRemove key is kept (its subkeys are visited); any other key is deleted
 * once its subkeys are visited and none is left.
 */
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com.h"

namespace platform::com {

using ReplacementMap = std::vector<std::pair<std::string, std::string>>;

struct ScriptValue {
    std::string name; /* empty: the key's default value */
    std::string data; /* the text, or a number in decimal */
};

struct ScriptKey {
    enum class Flag { None, ForceRemove, NoRemove };
    Flag flag = Flag::None;
    std::string name;
    std::vector<ScriptValue> values; /* the default value first when there is one */
    std::vector<ScriptKey> subkeys;
};

struct RegistryScript {
    struct Root {
        std::string section; /* "HKEY_CLASSES_ROOT" */
        std::vector<ScriptKey> keys;
    };
    std::vector<Root> roots;
};

/* Limits of the reader: the script's size, the nesting of keys and the
 * length of one name or text after replacement. */
constexpr size_t kMaxScriptBytes = 256 * 1024;
constexpr int kMaxScriptDepth = 32;
constexpr size_t kMaxScriptToken = 2048;

/* Parses script text with the replacements of map. S_OK, or E_INVALIDARG
 * with a message naming the line for text that is not a script (unknown
 * root, flag without a key, unterminated text or block, unknown
 * replacement name, value type other than s or d, a name holding "\" or a
 * control character, limits above passed); *out is then empty. */
HRESULT parse_registry_script(std::string_view text, const ReplacementMap &map, RegistryScript *out,
                              std::string *message = nullptr);

/* Applies script to the store: registration or unregistration as above.
 * REGDB_E_WRITEREGDB when the store refuses a write. */
HRESULT register_script(const RegistryScript &script);
HRESULT unregister_script(const RegistryScript &script);

/* Parse and apply in one. */
HRESULT update_registry_from_script(std::string_view text, const ReplacementMap &map, bool do_register,
                                    std::string *message = nullptr);

/* A registered type library: section
 * "HKEY_CLASSES_ROOT\TypeLib\{id}\<version>" with "@" = name and "path" =
 * the file that holds it. */
struct TypeLibraryRecord {
    Guid id;
    std::string version; /* "8.0" */
    std::string name;
    std::string path;
};

HRESULT register_type_library(const TypeLibraryRecord &record);
/* Removes the record of (id, version) and the id's key when nothing else is
 * left in it; S_OK also when there was none. */
HRESULT unregister_type_library(const Guid &id, std::string_view version);
/* The record of (id, version); false when none is registered. */
bool find_type_library(const Guid &id, std::string_view version, TypeLibraryRecord *out);

} // namespace platform::com
