// The language information of a selected font: the reorder bit for a
// right-to-left character set whose script the resolved face has, the
// default character set following the user-interface language a caller
// names.
#include "tests/platform/gdi/gdi_test_support.h"

using namespace gditest;

namespace {

uint16_t hebrew() { return 0x040D; }
uint16_t arabic() { return 0x0401; }
uint16_t english() { return 0x0409; }

class FontLanguage : public MemoryCanvas {
protected:
    void TearDown() override
    {
        set_ui_language_source(nullptr);
        MemoryCanvas::TearDown();
    }

    uint32_t info_of(char const *face, uint8_t char_set)
    {
        FontSpec spec;
        spec.face = face;
        spec.height = 12;
        spec.char_set = char_set;
        Handle font = create_font(spec);
        EXPECT_NE(font, kNullHandle);
        Handle old = select_object(dc_, font);
        uint32_t const info = font_language_info(dc_);
        select_object(dc_, old);
        delete_object(font);
        return info;
    }
};

TEST_F(FontLanguage, ExplicitCharacterSetsReorderWhenTheFaceHasTheScript)
{
    struct Case {
        char const *face;
        uint8_t char_set;
        uint32_t info;
    };
    // "Arial" resolves to Liberation Sans: Hebrew letters, no Arabic ones.
    Case const cases[] = {
        {"Arial", kHebrewCharSet, kGcpReorder}, {"Arial", kArabicCharSet, 0},
        {"DejaVu Sans", kArabicCharSet, kGcpReorder}, {"Arial", kAnsiCharSet, 0},
    };
    for (Case const &c : cases)
        EXPECT_EQ(info_of(c.face, c.char_set), c.info) << c.face << " " << int(c.char_set);
}

TEST_F(FontLanguage, DefaultCharacterSetFollowsTheInterfaceLanguage)
{
    EXPECT_EQ(info_of("Arial", kDefaultCharSet), 0u) << "no language source: English";
    struct Case {
        uint16_t (*language)();
        char const *face;
        uint32_t info;
    };
    Case const cases[] = {
        {hebrew, "Arial", kGcpReorder}, {english, "Arial", 0}, {arabic, "Arial", 0}, {arabic, "DejaVu Sans", kGcpReorder},
    };
    for (Case const &c : cases) {
        set_ui_language_source(c.language);
        EXPECT_EQ(info_of(c.face, kDefaultCharSet), c.info) << c.language() << " " << c.face;
    }
}

TEST_F(FontLanguage, BadDeviceContextAnswersNothing)
{
    set_ui_language_source(hebrew);
    EXPECT_EQ(font_language_info(kNullHandle), 0u);
}

} // namespace
