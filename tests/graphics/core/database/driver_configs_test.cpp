// Tests of the per-card driver configurations: the built-in rows,
// definitions, flushing and the OpenGL lookup.
#include <gtest/gtest.h>

#include <string>
#include <strings.h>

#include "database/driver_configs.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Exercises the global list of driver configuration rows at _TOLVAR->driver_configs and the lookup
// that picks settings for an OpenGL renderer and version. A test starts from a reset system
// holding the built-in rows, changes the list with TC_Define_Driver_Config, then either reads the
// list directly through rows and has_row or asks find_driver_config through the found wrapper.
// Keeping the two views apart lets a test show that a row is stored and yet is not chosen. Rows
// must be defined before the found object is declared, because the lookup runs in its constructor.
class DriverConfigsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Driver_Configs_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    // Walks the live list on each call, so the count reflects the definitions made so far; a null
    // head gives 0.
    static int rows()
    {
        int n = 0;
        for (const tt_driver_config *row = _TOLVAR->driver_configs; row; row = row->next)
            ++n;
        return n;
    }

    // Compares the stored pattern texts literally, ignoring case, and expands no wildcards:
    // "*radeon*" finds the row with that text, not the rows it would match.
    static bool has_row(const char *driver, const char *renderer)
    {
        for (const tt_driver_config *row = _TOLVAR->driver_configs; row; row = row->next)
            if (row->driver.text && row->renderer.text && strcasecmp(row->driver.text, driver) == 0 &&
                strcasecmp(row->renderer.text, renderer) == 0)
                return true;
        return false;
    }

    // Owns the looked-up config and frees it at the end of scope, so it must not be copied: a
    // second owner would free the same config twice.
    struct found {
        tt_driver_config *config;
        explicit found(const char *renderer, const char *version) : config(find_driver_config(renderer, version)) {}
        ~found() { free_driver_config(config); }
        std::string renderer() const { return config->renderer.text ? config->renderer.text : ""; }
    };
};

// Counts rows of every driver, "direct3d" included, and must follow any change to the built-in
// rows.
constexpr int BUILTIN_ROWS = 37;

TEST_F(DriverConfigsTest, StartUpLoadsTheBuiltInRowsAndLaterRowsWin)
{
    EXPECT_EQ(rows(), BUILTIN_ROWS);
    TC_Define_Driver_Config("opengl", "*", "*", "reset");
    EXPECT_EQ(rows(), BUILTIN_ROWS + 1);  // the "direct3d" row is not flushed by an "opengl" reset
    found radeon("RADEON 9600 PRO", "6.14");
    EXPECT_EQ(radeon.renderer(), "*RADEON 9600*");
    EXPECT_EQ(radeon.config->tristrip_minimum, 4);
    EXPECT_EQ(radeon.config->display_list_tristrip_minimum, 1000);
    EXPECT_EQ(radeon.config->flat_tristrip_minimum, 4);
    EXPECT_EQ(radeon.config->flat_display_list_tristrip_minimum, 32);
    const uint32_t expected = (1u << 30) | (1u << 19) | (1u << 1) | (1u << 16);
    EXPECT_EQ(radeon.config->bits[0], expected);
    EXPECT_EQ(radeon.config->bits[1], 0u);
}

TEST_F(DriverConfigsTest, AnUnknownRendererFindsTheCatchAllRow)
{
    found other("llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6");
    EXPECT_EQ(other.renderer(), "*");
    EXPECT_EQ(other.config->tristrip_minimum, 3);
    EXPECT_EQ(other.config->flat_display_list_tristrip_minimum, 3);
    EXPECT_EQ(other.config->bits[0], 0u);
    EXPECT_EQ(other.config->flags, 0u);

    found generic("GDI Generic", "1.1");
    EXPECT_NE(generic.config->flags & DRIVER_CONFIG_SOFTWARE, 0u);
}

TEST_F(DriverConfigsTest, AVersionPatternAppliesFromThatVersionOn)
{
    // The version acts as a lower bound: 8.2 reaches 8 and takes this row, while 7.9 falls back to
    // a built-in row with other bits.
    TC_Define_Driver_Config("opengl", "*MOBILITY FIREGL*", "8", "config=(BAD_STENCIL)");
    {
        found newer("ATI MOBILITY FIREGL V5200", "8.2");
        EXPECT_TRUE(driver_config_bit(newer.config, XBIT_BAD_STENCIL));
        EXPECT_FALSE(driver_config_bit(newer.config, XBIT_BAD_ACCUMULATION_BUFFER));
    }
    found older("ATI MOBILITY FIREGL V5200", "7.9");
    EXPECT_FALSE(driver_config_bit(older.config, XBIT_BAD_STENCIL));
    EXPECT_FALSE(driver_config_bit(older.config, XBIT_BAD_ACCUMULATION_BUFFER));
    EXPECT_TRUE(driver_config_bit(older.config, XBIT_BAD_NONDL_VERTEX_ARRAYS));
}

TEST_F(DriverConfigsTest, WordsAreReadWithOrWithoutThePrefixInAnyCase)
{
    TC_Define_Driver_Config("opengl", "Test Card", "*", "config=(xbit_bad_ktx, Bad_Accumulation_Buffer, WOBBLY)");
    found card("test card", "1");
    // Comparing the whole word also proves that the unknown WOBBLY set no bit and did not stop the
    // words before it.
    EXPECT_EQ(card.config->bits[0], 1u << 2);
    EXPECT_EQ(card.config->bits[1], 1u << 0);  // bit 32
}

TEST_F(DriverConfigsTest, FlushRemovesTheMatchingRowsAndAddsNone)
{
    // The minimum given beside flush is not kept: the lookup below answers 3 from the catch-all
    // row, not 7.
    TC_Define_Driver_Config("opengl", "*RADEON*", "*", "tristrip minimum=7, flush");
    EXPECT_EQ(rows(), BUILTIN_ROWS - 6);  // "*radeon*" and the five RADEON rows
    EXPECT_FALSE(has_row("opengl", "*radeon*"));
    EXPECT_TRUE(has_row("opengl", "Rage 128*"));
    found radeon("RADEON 9600 PRO", "6.14");
    EXPECT_EQ(radeon.renderer(), "*");
    EXPECT_EQ(radeon.config->tristrip_minimum, 3);
}

TEST_F(DriverConfigsTest, RowsOfOtherDriversStayButAreNeverFound)
{
    EXPECT_TRUE(has_row("direct3d", "RAGE128"));
    // The renderer equals that row's text exactly, so it is the driver name that keeps the row
    // out.
    found rage("RAGE128", "1");
    EXPECT_EQ(rage.renderer(), "*");
    EXPECT_EQ(std::string(rage.config->driver.text), "opengl");
}

TEST_F(DriverConfigsTest, NothingMatchesAnEmptyListAndBadCallsChangeNothing)
{
    TC_Define_Driver_Config("opengl", "Card", "*", nullptr);
    TC_Define_Driver_Config(nullptr, "Card", "*", "software");
    TC_Define_Driver_Config("opengl", "Card", "*", "tristrip minimum=lots");
    EXPECT_EQ(rows(), BUILTIN_ROWS);
    TC_Define_Driver_Config("*", "*", "*", "flush");
    EXPECT_EQ(rows(), 0);
    found none("RADEON 9600 PRO", "6.14");
    // With no rows left the lookup still returns a record, with null texts and zero minimums,
    // which the caller frees as usual.
    ASSERT_NE(none.config, nullptr);
    EXPECT_EQ(none.config->renderer.text, nullptr);
    EXPECT_EQ(none.config->tristrip_minimum, 0);
}

TEST_F(DriverConfigsTest, CopiesOwnTheirTextsAndReverseTheWords)
{
    TC_Define_Driver_Config("opengl", "Copy Card", "*", "config=(BAD_PHONG, BAD_STENCIL)");
    // A new row goes to the head of the list, so the head is the row just defined.
    tt_driver_config *copy = copy_driver_config(_TOLVAR->driver_configs);
    ASSERT_NE(copy->words, nullptr);
    EXPECT_EQ(std::string(copy->words->word.text), "BAD_STENCIL");
    ASSERT_NE(copy->words->next, nullptr);
    EXPECT_EQ(std::string(copy->words->next->word.text), "BAD_PHONG");
    EXPECT_NE(copy->renderer.text, _TOLVAR->driver_configs->renderer.text);
    // The copy is unlinked, so freeing it cannot reach the rows of the live list.
    EXPECT_EQ(copy->next, nullptr);
    free_driver_config(copy);
}

} // namespace
