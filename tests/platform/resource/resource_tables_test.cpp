/*
 * resource_tables_test.cpp - icons, cursors, dialog templates, toolbars and
 * accelerator tables of a module: copies in and out, replacement, the id
 * range, and what an unknown module or id answers.
 */
#include "platform/resource/resource_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Each test gets a module of its own: SetUp() registers it and TearDown() removes it with its
// tables. module_ starts as the null handle because TearDown() also runs when the registration in
// SetUp() fails.
class ResourceTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name goes into the module name, since a name can be registered only
        // once at a time.
        name_ = std::string("tables-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(resource_register_module(name_, &module_), Status::Ok);
    }
    void TearDown() override { resource_unregister_module(module_); }

    std::string name_;
    ModuleHandle module_ = kNullModule;
};

// Builds the same value on every call, so a test can add one copy and compare what comes back with
// another.
DialogTemplate sample_dialog()
{
    DialogTemplate d;
    d.style = 0x10C80000;
    d.width = 120;
    d.height = 60;
    // Letters outside ASCII make the comparison cover multi-byte text as well.
    d.caption = "Größe";
    DialogItemTemplate ok;
    ok.id = 1;
    ok.class_name = "Button";
    ok.text = "OK";
    ok.x = 5;
    ok.y = 40;
    ok.width = 50;
    ok.height = 14;
    d.items.push_back(ok);
    return d;
}

TEST_F(ResourceTables, EachKindComesBackAsItWasGiven)
{
    const uint8_t icon[] = {1, 2, 3};
    ASSERT_EQ(resource_add_icon(module_, 506, icon, sizeof icon), Status::Ok);
    // Only 2 of the 3 bytes are passed, so the cursor must come back as {1, 2}; 7 and 9 are the
    // hotspot, x before y.
    ASSERT_EQ(resource_add_cursor(module_, 20, icon, 2, 7, 9), Status::Ok);
    ASSERT_EQ(resource_add_dialog(module_, 351, sample_dialog()), Status::Ok);
    // The 0 between the two commands is an item in its own right and must keep its place in the
    // list.
    ASSERT_EQ(resource_add_toolbar(module_, 467, ToolbarTemplate{24, 24, {33129, 0, 33130}}), Status::Ok);
    ASSERT_EQ(resource_add_accelerators(module_, 300, {{'Z', kAcceleratorControl, 33004}}), Status::Ok);

    std::vector<uint8_t> bytes;
    ASSERT_EQ(resource_get_icon(module_, 506, &bytes), Status::Ok);
    EXPECT_EQ(bytes, std::vector<uint8_t>({1, 2, 3}));
    CursorResource cursor;
    ASSERT_EQ(resource_get_cursor(module_, 20, &cursor), Status::Ok);
    EXPECT_EQ(cursor.image, std::vector<uint8_t>({1, 2}));
    EXPECT_EQ(cursor.hotspot_x, 7);
    EXPECT_EQ(cursor.hotspot_y, 9);
    DialogTemplate dialog;
    ASSERT_EQ(resource_get_dialog(module_, 351, &dialog), Status::Ok);
    EXPECT_EQ(dialog, sample_dialog());
    ToolbarTemplate toolbar;
    ASSERT_EQ(resource_get_toolbar(module_, 467, &toolbar), Status::Ok);
    EXPECT_EQ(toolbar.items, std::vector<uint32_t>({33129, 0, 33130}));
    EXPECT_EQ(toolbar.image_width, 24);
    std::vector<AcceleratorEntry> table;
    ASSERT_EQ(resource_get_accelerators(module_, 300, &table), Status::Ok);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].command, 33004u);
    EXPECT_EQ(table[0].modifiers, uint32_t(kAcceleratorControl));
}

TEST_F(ResourceTables, LaterEntriesReplaceEarlierOnesAndCopiesStayApart)
{
    DialogTemplate d = sample_dialog();
    ASSERT_EQ(resource_add_dialog(module_, 351, d), Status::Ok);
    // The table holds its own copy of the first version, so this change reaches it only through
    // the second add. Adding under a used id answers Ok and replaces the entry.
    d.caption = "second";
    ASSERT_EQ(resource_add_dialog(module_, 351, d), Status::Ok);
    DialogTemplate got;
    ASSERT_EQ(resource_get_dialog(module_, 351, &got), Status::Ok);
    EXPECT_EQ(got.caption, "second");
    // Changing the copy changes nothing in the table.
    got.items.clear();
    // A fresh object is filled from the table, so the one item found here cannot be left over from
    // the earlier get.
    DialogTemplate again;
    ASSERT_EQ(resource_get_dialog(module_, 351, &again), Status::Ok);
    EXPECT_EQ(again.items.size(), 1u);
}

TEST_F(ResourceTables, UnknownModulesIdsAndBadArgumentsAnswerNothing)
{
    const uint8_t icon[] = {1};
    struct Case {
        const char *what;
        Status got;
        Status want;
    };
    // The dialog and the bytes start with stale content so that the checks after the loop can tell
    // a cleared output from an untouched one.
    DialogTemplate d;
    d.caption = "stale";
    std::vector<uint8_t> bytes{9};
    // The calls run while this array is being built, in the order written; the loop only compares
    // their answers. 0x10000 is 65536, the first id past the range. The last case passes a null
    // module together with a null output and expects InvalidArgument, not InvalidHandle.
    const Case cases[] = {
        {"id 0", resource_add_icon(module_, 0, icon, 1), Status::InvalidArgument},
        {"id above 65535", resource_add_dialog(module_, 0x10000, sample_dialog()), Status::InvalidArgument},
        {"null bytes", resource_add_icon(module_, 5, nullptr, 1), Status::InvalidArgument},
        {"empty cursor", resource_add_cursor(module_, 5, icon, 0, 0, 0), Status::InvalidArgument},
        {"empty accelerator table", resource_add_accelerators(module_, 5, {}), Status::InvalidArgument},
        {"unknown module", resource_add_toolbar(ModuleHandle(0x7777), 5, ToolbarTemplate{}), Status::InvalidHandle},
        {"unknown dialog id", resource_get_dialog(module_, 999, &d), Status::NotFound},
        {"unknown icon id", resource_get_icon(module_, 999, &bytes), Status::NotFound},
        {"get from unknown module", resource_get_toolbar(kNullModule, 1, nullptr), Status::InvalidArgument},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // The gets for id 999 answered NotFound and still reset their outputs: "stale" became an empty
    // caption and {9} an empty vector.
    EXPECT_TRUE(d.caption.empty()) << "a failed get leaves the defaults";
    EXPECT_TRUE(bytes.empty());
}

TEST_F(ResourceTables, ARemovedModuleTakesItsTablesWithIt)
{
    ASSERT_EQ(resource_add_toolbar(module_, 414, ToolbarTemplate{24, 24, {33005}}), Status::Ok);
    // The old handle is kept aside because the second registration below overwrites module_.
    ModuleHandle old = module_;
    ASSERT_EQ(resource_unregister_module(old), Status::Ok);
    ToolbarTemplate t;
    EXPECT_EQ(resource_get_toolbar(old, 414, &t), Status::InvalidHandle);
    // The name is free again after the removal. The new module starts without toolbar 414, so the
    // answer changes from InvalidHandle to NotFound, and TearDown() has a live module to remove.
    ASSERT_EQ(resource_register_module(name_, &module_), Status::Ok);
    EXPECT_EQ(resource_get_toolbar(module_, 414, &t), Status::NotFound);
}

} // namespace
