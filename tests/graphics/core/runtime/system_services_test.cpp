// The profile source over the configuration store and INI files, the
// system-specific start (video memory limit, processor features) and the
// record's life across resets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/startup.h"
#include "platform/gdi/gdi.h"
#include "runtime/system_services.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Checks where profile values come from and what a start and a reset do with the system-specific
// record. Each test gets a temporary directory, named to the library through an environment
// variable, and writes its store or INI files there. A lookup asks the process environment first
// and then the recorded source and key. A start reads the store as well, so tests of start-up
// values write the file before the first define call.
class SystemSpecificTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array; the
        // string member then keeps its own copy of the path.
        char pattern[] = "/tmp/tolvar_profile_XXXXXX";
        dir_ = mkdtemp(pattern);
        setenv("TOLVAR_CONFIG_DIR", dir_.c_str(), 1);
        // A probe variable inherited from the surrounding environment would win over the files
        // under test.
        unsetenv("TOLVAR_PROFILE_PROBE");
    }
    void TearDown() override
    {
        // The system is taken down before the directory it reads from disappears.
        TC_Reset_System();
        unsetenv("TOLVAR_CONFIG_DIR");
        unsetenv("TOLVAR_PROFILE_PROBE");
        std::filesystem::remove_all(dir_);
    }
    void write(const char *file, const std::string &text)
    {
        // Binary mode writes the text byte for byte, without line end conversion.
        std::ofstream out(dir_ + "/" + file, std::ios::binary);
        out << text;
    }
    static std::string value(const char *name)
    {
        // The marker keeps a name that is not found apart from one found with an empty value.
        std::string v = "<none>";
        return find_profile_value(name, &v) ? v : "<none>";
    }

    std::string dir_;
};

TEST_F(SystemSpecificTest, StoreSourceInAnyCaseStripsTheRootPrefix)
{
    // The same key stands under both roots with different values, so the value returned tells
    // which root was read.
    write("profile.ini", "[HKEY_LOCAL_MACHINE\\Software\\Probe]\nTOLVAR_PROFILE_PROBE=from store\n"
                         "[HKEY_CURRENT_USER\\Software\\Probe]\nTOLVAR_PROFILE_PROBE=wrong root\n");
    // The source is recorded before any start; the call itself brings the system record into
    // being. The leading backslash is stripped along with the root name.
    TC_Record_Profile_Source("\\HKEY_LOCAL_MACHINE\\Software\\Probe", "registry");
    const tt_system_specific *record = _TOLVAR->system_specific;
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->profile_key, "Software\\Probe");
    EXPECT_EQ(record->profile_root, ROOT_LOCAL_MACHINE);
    EXPECT_EQ(value("TOLVAR_PROFILE_PROBE"), "from store");
    // The environment start-up sees it too; the process environment wins.
    EXPECT_STREQ(find_environment_value("TOLVAR_PROFILE_PROBE"), "from store");
    setenv("TOLVAR_PROFILE_PROBE", "from environment", 1);
    EXPECT_EQ(value("TOLVAR_PROFILE_PROBE"), "from environment");

    // Without a root the key lies under the current user.
    TC_Record_Profile_Source("Software\\Probe", "Registry");
    EXPECT_EQ(_TOLVAR->system_specific->profile_root, ROOT_CURRENT_USER);
    // The environment value has to go first, as it would hide the store. The text that was wrong
    // for the first key is now the expected one.
    unsetenv("TOLVAR_PROFILE_PROBE");
    EXPECT_EQ(value("TOLVAR_PROFILE_PROBE"), "wrong root");
}

TEST_F(SystemSpecificTest, StartRecordsTheDefaultKeyWithItsFallbacks)
{
    // Neither root nor key matches the default recorded at start, so only the fallback search can
    // reach this entry.
    write("profile.ini", "[HKEY_CURRENT_USER\\TOLVAR]\nTOLVAR_PROFILE_PROBE=\n");
    TC_Reset_System();
    TC_Define_System_Options("");  // starts the system
    const tt_system_specific *record = _TOLVAR->system_specific;
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->profile_source, "REGISTRY");
    EXPECT_STREQ(record->profile_key, "Software\\Kelvane\\TOLVAR_3DGS_15");
    EXPECT_EQ(record->profile_root, ROOT_LOCAL_MACHINE);
    // Found under the last fallback, empty: a value, but not an option.
    EXPECT_EQ(value("TOLVAR_PROFILE_PROBE"), "");
    std::string option;
    EXPECT_FALSE(find_profile_option("TOLVAR_PROFILE_PROBE", &option));
    EXPECT_EQ(record->max_pens, 2339);
    EXPECT_EQ(record->max_brushes, 2046);
}

TEST_F(SystemSpecificTest, IniSourceReadsItsSection)
{
    write("probe.ini", "[TOLVAR]\nTOLVAR_PROFILE_PROBE=ini value\nEMPTY_PROBE=\n[Other]\nOTHER_PROBE=x\n");
    // Without a key the section name defaults to TOLVAR.
    TC_Record_Profile_Source(nullptr, "probe.ini");
    EXPECT_STREQ(_TOLVAR->system_specific->profile_key, "TOLVAR");
    EXPECT_EQ(value("TOLVAR_PROFILE_PROBE"), "ini value");
    EXPECT_EQ(value("EMPTY_PROBE"), "<none>");  // an empty INI entry is not found
    // The search stays within the recorded section, although the name exists in another section of
    // the file.
    EXPECT_EQ(value("OTHER_PROBE"), "<none>");
    TC_Record_Profile_Source("Other", "probe.ini");
    EXPECT_EQ(value("OTHER_PROBE"), "x");
}

TEST_F(SystemSpecificTest, OverlongKeyOrSourceIsRefused)
{
    TC_Record_Profile_Source("Software\\Kept", "REGISTRY");
    // With its terminating zero the longest accepted text takes 4096 bytes; one more character is
    // refused.
    const std::string longest(4095, 'k'), too_long(4096, 'k');
    TC_Record_Profile_Source(too_long.c_str(), "REGISTRY");
    EXPECT_STREQ(_TOLVAR->system_specific->profile_key, "Software\\Kept");
    TC_Record_Profile_Source("Other", too_long.c_str());
    EXPECT_STREQ(_TOLVAR->system_specific->profile_source, "REGISTRY");
    // This comes last because it succeeds and replaces the key that the refusals had to preserve.
    TC_Record_Profile_Source(longest.c_str(), "REGISTRY");
    EXPECT_EQ(std::string(_TOLVAR->system_specific->profile_key), longest);
}

TEST_F(SystemSpecificTest, VideoMemoryLimitFromTheStoreOrUnchanged)
{
    // Without the video keys the option keeps its default.
    TC_Define_System_Options("");
    EXPECT_EQ(_TOLVAR->video_memory_limit, NO_VIDEO_MEMORY_LIMIT);
    TC_Reset_System();

    // The lookup takes two steps: the Video0 entry names a second key, written with the
    // \Registry\Machine prefix that corresponds to the local machine root, and the memory size is
    // read there.
    write("profile.ini", "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\VIDEO]\n"
                         "\\Device\\Video0=\\Registry\\Machine\\System\\Video\\Card\\0000\n"
                         "[HKEY_LOCAL_MACHINE\\System\\Video\\Card\\0000]\n"
                         "HardwareInformation.MemorySize=0x04000000\n");
    TC_Define_System_Options("");
    EXPECT_EQ(_TOLVAR->video_memory_limit, 32 * 1000 * 1000);  // the option counts "mb" in millions

    // The results fit the size in units of 1024 * 1024 bytes less 32, with nothing below zero: 64
    // gives 32, 256 gives 224, and both 32 and 16 give 0. The last size has its top bit set and
    // also gives 0.
    struct Case {
        uint32_t size;
        int32_t megabytes;
    } cases[] = {{0x04000000u, 32}, {0x02000000u, 0}, {0x01000000u, 0}, {0x10000000u, 224}, {0xFF000000u, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(video_memory_megabytes(c.size), c.megabytes) << std::hex << c.size;
}

TEST_F(SystemSpecificTest, ProcessorFeaturesAreDetectedAtStart)
{
    TC_Define_System_Options("");
#if defined(__x86_64__)
    // Every 64-bit x86 processor has MMX, SSE and SSE2.
    const uint32_t baseline = PROCESSOR_MMX | PROCESSOR_SSE | PROCESSOR_SSE2;
    // Other feature bits differ between processors, so they are masked out.
    EXPECT_EQ(_TOLVAR->detected_processor_features & baseline, baseline);
    // This is an upper bound: no bit outside 0x8840 may be set, but which of the allowed ones are
    // set is left open.
    EXPECT_EQ(_TOLVAR->mxcsr_mask & ~0x8840u, 0u);
#endif
    // The record goes with the reset.
    EXPECT_NE(_TOLVAR->system_specific, nullptr);
}

TEST_F(SystemSpecificTest, ShutdownDeletesTheGdiDriversObjectsAndTables)
{
    TC_Define_System_Options("");
    tt_system_specific *record = _TOLVAR->system_specific;
    ASSERT_NE(record, nullptr);
    const platform::Handle pen = platform::gdi::create_pen(platform::gdi::kPenSolid, 1, 0);
    ASSERT_NE(pen, platform::kNullHandle);
    // The record takes ownership of both arrays, and the reset frees them. The slots start at
    // zero, so the pen is the only handle among them.
    record->gdi_objects = new uint32_t[GDI_OBJECT_SLOTS]();
    // A slot well past the first makes the shutdown search the array for handles.
    record->gdi_objects[81] = pen;
    record->gdi_tables[9] = {new int32_t[4](), 4};
    TC_Reset_System();  // ASan would see the arrays leak
    EXPECT_FALSE(platform::gdi::delete_object(pen));  // deleted already
}

} // namespace
