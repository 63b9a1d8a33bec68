// Registry scripts: the reader (keys, flags, default and named values,
// replacements, refusals) and registration and unregistration in the store,
// and type-library records.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/registry_script.h"
#include "platform/config/config.h"

using namespace platform::com;
namespace config = platform::config;

namespace {

// Runs one script through both halves of the registry code: the reader, which turns text into a
// tree of keys and values, and the updater, which writes that tree to the store or takes it out
// again. The fixture points the store at a fresh temporary directory for each test, so what a test
// finds there it has put there itself. The reader is checked on the tree, the updater by reading
// the store back through the configuration functions. These replacements fill the %NAME% places in
// the script.
const ReplacementMap kMap = {{"MODULE", "/opt/v/prog"}, {"ID", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}, {"VER", "8"}};

// Holds each form the reader knows: the flags, quoted and bare names, default and named values,
// strings and numbers. Inside quotes '' stands for one quote and %% for one percent sign, so "%%1"
// comes out as "%1". The reading test looks keys up by position, so adding or moving a key here
// changes its indexes.
const char kScript[] = R"(HKCR
{
	ForceRemove '.ext' = s 'App.ext'
	App.ext = s 'A document'
	{
		ForceRemove CLSID = s '{%ID%}'
		ForceRemove shell
		{
			open
			{
				command = s '"%MODULE%" "%%1"'
			}
		}
	}
	NoRemove CLSID
	{
		ForceRemove {%ID%} = s 'It''s a class'
		{
			LocalServer32 = s '"%MODULE%"'
			val AppID = s '{%ID%}'
			val Count = d '0x10'
			'Programmable'
			Version = s '%VER%.0'
		}
	}
}
)";

// Gives each test an empty store by naming a new directory in the environment before the test body
// runs.
class RegistryScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/registry_script_XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("TOLVAR_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override { unsetenv("TOLVAR_CONFIG_DIR"); }

    // Reads a value back from the store; "@" names a key's default value. A missing value yields
    // "<absent>", which keeps it apart from one that is present but empty.
    static std::string value(const std::string &key, const std::string &name = "@")
    {
        std::string v;
        return config::find_store_value("HKEY_CLASSES_ROOT\\" + key, name, &v) ? v : "<absent>";
    }
    // A key may have no section of its own and exist only through its subkeys, so both are
    // checked. CLSID in the script is such a key: it has subkeys but no value.
    static bool exists(const std::string &key)
    {
        return config::store_section_exists("HKEY_CLASSES_ROOT\\" + key) ||
               !config::store_subkeys("HKEY_CLASSES_ROOT\\" + key).empty();
    }
    std::string dir_;
};

TEST_F(RegistryScriptTest, ReadsKeysFlagsValuesAndReplacements)
{
    RegistryScript s;
    std::string message;
    ASSERT_EQ(parse_registry_script(kScript, kMap, &s, &message), S_OK) << message;
    ASSERT_EQ(s.roots.size(), 1u);
    EXPECT_EQ(s.roots[0].section, "HKEY_CLASSES_ROOT");
    const auto &keys = s.roots[0].keys;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].flag, ScriptKey::Flag::ForceRemove);
    EXPECT_EQ(keys[0].name, ".ext");
    EXPECT_EQ(keys[1].flag, ScriptKey::Flag::None);
    EXPECT_EQ(keys[2].flag, ScriptKey::Flag::NoRemove);
    const ScriptKey &cls = keys[2].subkeys.at(0);
    EXPECT_EQ(cls.name, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    ASSERT_EQ(cls.values.size(), 3u);
    // The tree gives the default value an empty name, while the store calls it "@".
    EXPECT_EQ(cls.values[0].name, "");
    EXPECT_EQ(cls.values[0].data, "It's a class");
    EXPECT_EQ(cls.values[1].name, "AppID");
    EXPECT_EQ(cls.values[2].name, "Count");
    // Numbers are kept as decimal text: 0x10 becomes "16".
    EXPECT_EQ(cls.values[2].data, "16");
    ASSERT_EQ(cls.subkeys.size(), 3u);
    EXPECT_EQ(cls.subkeys[0].values.at(0).data, "\"/opt/v/prog\"");
    EXPECT_EQ(cls.subkeys[1].name, "Programmable");
    EXPECT_TRUE(cls.subkeys[1].values.empty());
    // The path runs App.ext, shell, open, command; shell has index 1 because CLSID comes before
    // it.
    EXPECT_EQ(keys[1].subkeys[1].subkeys[0].subkeys[0].values[0].data, "\"/opt/v/prog\" \"%1\"");
}

TEST_F(RegistryScriptTest, BadScriptsAreRefusedWithALineNumber)
{
    struct Case {
        const char *text;
        const char *message_part;
    } cases[] = {
        {"HKXX { a }", "root"},
        {"HKCR a", "'{'"},
        {"HKCR {\n a = s 'x'\n", "not closed"},
        {"HKCR {\n a = s 'x\n' }", "line 2"},
        {"HKCR { a = x 'y' }", "type"},
        {"HKCR { a = s y }", "quoted"},
        {"HKCR { a = d 'z' }", "number"},
        {"HKCR { a = d '4294967296' }", "range"},
        {"HKCR { '%NOPE%' }", "unknown replacement"},
        {"HKCR { 'a%b' }", "unterminated replacement"},
        {"HKCR { 'a\\b' }", "key name"},
        {"HKCR { '' }", "key name"},
        {"HKCR { ForceRemove }", "key name"},
        {"HKCR { a { val = s 'x' } }", "value name"},
        {"HKCR { a { val b s 'x' } }", "'='"},
        {"HKCR { = }", "key name"},
    };
    for (const Case &c : cases) {
        RegistryScript s;
        std::string message;
        EXPECT_EQ(parse_registry_script(c.text, kMap, &s, &message), E_INVALIDARG) << c.text;
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.text << " -> " << message;
        EXPECT_NE(message.find("line "), std::string::npos) << c.text;
        // A refused script leaves no half-read tree for a caller to act on.
        EXPECT_TRUE(s.roots.empty());
    }
    // The braces are never closed, so "deeply" in the message also shows that the depth limit
    // stops the reader before it reaches the end of the text.
    std::string deep = "HKCR {";
    for (int i = 0; i < kMaxScriptDepth + 2; ++i)
        deep += " a {";
    RegistryScript s;
    std::string message;
    EXPECT_EQ(parse_registry_script(deep, kMap, &s, &message), E_INVALIDARG);
    EXPECT_NE(message.find("deeply"), std::string::npos) << message;
    std::string huge(kMaxScriptBytes + 1, ' ');
    EXPECT_EQ(parse_registry_script(huge, kMap, &s, &message), E_INVALIDARG);
    // The token limit applies after replacement: the script is short, but its name grows to twice
    // kMaxScriptToken.
    const ReplacementMap long_map = {{"L", std::string(kMaxScriptToken, 'x')}};
    EXPECT_EQ(parse_registry_script("HKCR { '%L%%L%' }", long_map, &s, &message), E_INVALIDARG);
}

TEST_F(RegistryScriptTest, RegistersAndUnregistersKeepingNoRemoveParents)
{
    // Things that were there before: a value of ours under a ForceRemove
    // key that registration replaces, and a neighbour class under CLSID.
    ASSERT_EQ(config::set_profile_string("HKEY_CLASSES_ROOT\\.ext\\stale", "@", "x"), platform::Status::Ok);
    ASSERT_EQ(config::set_profile_string("HKEY_CLASSES_ROOT\\CLSID\\{other}", "@", "Other"), platform::Status::Ok);

    // The last argument chooses the direction: true registers, false unregisters.
    ASSERT_EQ(update_registry_from_script(kScript, kMap, true), S_OK);
    EXPECT_EQ(value(".ext"), "App.ext");
    EXPECT_FALSE(exists(".ext\\stale")) << "a ForceRemove key is made anew";
    EXPECT_EQ(value("App.ext\\shell\\open\\command"), "\"/opt/v/prog\" \"%1\"");
    EXPECT_EQ(value("App.ext\\CLSID"), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    const std::string cls = "CLSID\\{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    EXPECT_EQ(value(cls), "It's a class");
    EXPECT_EQ(value(cls, "AppID"), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(value(cls, "Count"), "16");
    EXPECT_EQ(value(cls + "\\LocalServer32"), "\"/opt/v/prog\"");
    EXPECT_EQ(value(cls + "\\Version"), "8.0");
    EXPECT_TRUE(exists(cls + "\\Programmable"));

    // Registering twice changes nothing.
    ASSERT_EQ(update_registry_from_script(kScript, kMap, true), S_OK);
    EXPECT_EQ(value(cls + "\\Version"), "8.0");

    // Removes what the script names, while CLSID and the neighbour class under it stay.
    ASSERT_EQ(update_registry_from_script(kScript, kMap, false), S_OK);
    EXPECT_FALSE(exists(".ext"));
    EXPECT_FALSE(exists("App.ext")) << "a plain key goes once its subkeys are gone";
    EXPECT_FALSE(exists(cls));
    EXPECT_TRUE(exists("CLSID")) << "NoRemove";
    EXPECT_EQ(value("CLSID\\{other}"), "Other");
    // Unregistering again finds nothing to do.
    EXPECT_EQ(update_registry_from_script(kScript, kMap, false), S_OK);
}

TEST_F(RegistryScriptTest, APlainKeyHoldingForeignSubkeysStays)
{
    // App.ext has no ForceRemove flag, so registering leaves this subkey in place. Unregistering
    // takes out the script's own subkeys and then keeps App.ext because it is not empty.
    ASSERT_EQ(config::set_profile_string("HKEY_CLASSES_ROOT\\App.ext\\foreign", "@", "f"), platform::Status::Ok);
    ASSERT_EQ(update_registry_from_script(kScript, kMap, true), S_OK);
    ASSERT_EQ(update_registry_from_script(kScript, kMap, false), S_OK);
    EXPECT_TRUE(exists("App.ext"));
    EXPECT_FALSE(exists("App.ext\\shell"));
    EXPECT_EQ(value("App.ext\\foreign"), "f");
}

TEST_F(RegistryScriptTest, AValueTheStoreCannotHoldFailsTheRegistration)
{
    // The script is well formed and only the write fails, so the result is the registry-write
    // error and not E_INVALIDARG.
    const ReplacementMap map = {{"MODULE", "ends with a blank "}};
    EXPECT_EQ(update_registry_from_script("HKCR { a = s '%MODULE%' }", map, true), REGDB_E_WRITEREGDB);
}

TEST_F(RegistryScriptTest, TypeLibraryRecords)
{
    const Guid id = guid_of("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    // A null record only asks whether the library is there.
    EXPECT_FALSE(find_type_library(id, "8.0", nullptr));
    ASSERT_EQ(register_type_library({id, "8.0", "Some 8.0 Type Library", "/opt/v/prog"}), S_OK);
    // Both versions sit under one id: removing 8.0 must leave 7.0, and removing the last version
    // takes the id's key along.
    ASSERT_EQ(register_type_library({id, "7.0", "Some 7.0 Type Library", "/opt/v/old"}), S_OK);
    TypeLibraryRecord r;
    ASSERT_TRUE(find_type_library(id, "8.0", &r));
    EXPECT_EQ(r.name, "Some 8.0 Type Library");
    EXPECT_EQ(r.path, "/opt/v/prog");
    EXPECT_EQ(value("TypeLib\\{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\\8.0"), "Some 8.0 Type Library");
    ASSERT_EQ(unregister_type_library(id, "8.0"), S_OK);
    EXPECT_FALSE(find_type_library(id, "8.0", nullptr));
    EXPECT_TRUE(find_type_library(id, "7.0", nullptr));
    ASSERT_EQ(unregister_type_library(id, "7.0"), S_OK);
    EXPECT_FALSE(exists("TypeLib\\{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    // Removing a record that is already gone counts as success.
    EXPECT_EQ(unregister_type_library(id, "7.0"), S_OK);
    // A backslash separates keys in a store path, so a version containing one would name a nested
    // key.
    EXPECT_EQ(register_type_library({id, "a\\b", "n", "p"}), E_INVALIDARG);
}

} // namespace
