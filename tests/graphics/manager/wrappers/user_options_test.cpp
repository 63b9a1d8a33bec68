/*
 * User options of a segment in both stores: options found by their names
 * only, values that read back exactly whatever quotes, commas and equals
 * signs they hold, the choice of store by the characters of the name and
 * value, the older text subsegment converted into an option, and option
 * texts with unbalanced quotes or parentheses.
 */
#include "wrapper_fixture.h"

namespace {

using wrapper_test::core_user_options;
using wrapper_test::text_of;
using wrapper_test::WrapperTest;

class UserOptions : public WrapperTest {
protected:
    /* Sets the options text on the segment directly in the core. */
    static void set_directly(EDbEnSegment const &segment, char const *text)
    {
        ::TC_Open_Segment_By_Key(segment.GetID());
        ::TC_Set_User_Options(text);
        ::TC_Close_Segment();
    }
    static std::string core_one_option(EDbEnSegment const &segment, char const *name)
    {
        char value[4096] = "";
        ::TC_Open_Segment_By_Key(segment.GetID());
        ::TC_Show_One_User_Option(name, value);
        ::TC_Close_Segment();
        return value;
    }
};

TEST_F(UserOptions, NameMatchesAtTheStartOrAfterAComma)
{
    EDbEnSegment segment(EString("/options"));
    set_directly(segment, "width=5,linewidth=2");
    EDbAtUserOptions const store(segment);
    EXPECT_TRUE(store.IsOptionSet(EString("width")));
    EXPECT_FALSE(store.IsOptionSet(EString("idth")));
    EXPECT_TRUE(store.IsOptionSet(EString("linewidth")));
    EXPECT_TRUE(store.IsOptionSet(EString("WIDTH")));
    EXPECT_FALSE(store.IsOptionSet(EString("width=5")));
    EDbUserOptions const both = segment.UserOptions();
    EXPECT_TRUE(both.IsOptionSet(EString("linewidth")));
    EXPECT_FALSE(both.IsOptionSet(EString("idth")));
    EString value("untouched");
    EXPECT_FALSE(both.GetOption(EString("idth"), value));
    EXPECT_EQ(text_of(value), "untouched");
    EXPECT_TRUE(both.GetOption(EString("width"), value));
    EXPECT_EQ(text_of(value), "5");
}

/* A name inside another option's quoted value is not an option. */
TEST_F(UserOptions, NameInsideAQuotedValueIsNotSet)
{
    EDbEnSegment segment(EString("/quoted value"));
    set_directly(segment, "note=`x,width=3`");
    EXPECT_FALSE(EDbAtUserOptions(segment).IsOptionSet(EString("width")));
    EXPECT_FALSE(segment.UserOptions().IsOptionSet(EString("width")));
    EXPECT_TRUE(EDbAtUserOptions(segment).IsOptionSet(EString("note")));
    EXPECT_EQ(text_of(EDbAtUserOptions(segment).GetOption(EString("note"))), "x,width=3");

    EDbAtUnicodeOptions const unicode(segment);
    unicode.SetOption(EString("memo"), EString(u"y,height=\u00e9"));
    EXPECT_FALSE(unicode.IsOptionSet(EString("height")));
    EXPECT_TRUE(unicode.IsOptionSet(EString("memo")));
}

/* A value holding a back quote, a comma and an equals sign reads back
 * exactly, in both stores, and makes no further option. */
TEST_F(UserOptions, ValueWithABackQuoteReadsBack)
{
    EDbEnSegment segment(EString("/back quote"));
    EString const value("a`b,c=d");
    EDbAtUserOptions const narrow(segment);
    narrow.SetOption(EString("text"), value);
    EXPECT_EQ(text_of(narrow.GetOption(EString("text"))), "a`b,c=d");
    EXPECT_FALSE(narrow.IsOptionSet(EString("c")));
    EXPECT_EQ(core_one_option(segment, "c"), "");

    EDbAtUnicodeOptions const wide(segment);
    wide.SetOption(EString("text"), value);
    EXPECT_EQ(text_of(wide.GetOption(EString("text"))), "a`b,c=d");
    EXPECT_FALSE(wide.IsOptionSet(EString("c")));

    struct Row {
        char const *value;
    };
    Row const rows[] = {{"`"}, {"``"}, {"`a`"}, {""}, {"(x"}, {"x)"}, {"a,b=(c,d)"}, {"\"q'"}, {" padded "}};
    for (Row const &row : rows) {
        segment.UserOptions().SetOption(EString("v"), EString(row.value));
        EString read;
        EXPECT_TRUE(segment.UserOptions().GetOption(EString("v"), read)) << row.value;
        EXPECT_EQ(text_of(read), row.value);
        wide.SetOption(EString("w"), EString(row.value));
        EXPECT_EQ(text_of(wide.GetOption(EString("w"))), row.value);
    }
}

TEST_F(UserOptions, SetSplitsAtTheFirstEqualsSign)
{
    EDbEnSegment segment(EString("/split"));
    segment.UserOptions().Set(EString("a=b=c"));
    EString value;
    EXPECT_TRUE(segment.UserOptions().GetOption(EString("a"), value));
    EXPECT_EQ(text_of(value), "b=c");
    segment.UserOptions().Set(EString("no equals sign"));
    EXPECT_EQ(core_user_options(segment.GetID()), "a=`b=c`");
    segment.UserOptions().Set(EString("a=second"));
    EXPECT_EQ(core_user_options(segment.GetID()), "a=`second`");
}

TEST_F(UserOptions, StoreFollowsTheCharactersOfNameAndValue)
{
    EDbEnSegment segment(EString("/stores"));
    EDbUserOptions const options = segment.UserOptions();
    options.SetOption(EString("label"), EString("plain"));
    EXPECT_TRUE(EDbAtUserOptions(segment).IsOptionSet(EString("label")));
    EXPECT_FALSE(EDbAtUnicodeOptions(segment).IsOptionSet(EString("label")));

    // A value that needs wide characters moves the option to the unicode
    // store, and the narrow one is gone.
    options.SetOption(EString("label"), EString(u"\u65e5\u672c"));
    EXPECT_FALSE(EDbAtUserOptions(segment).IsOptionSet(EString("label")));
    EXPECT_TRUE(EDbAtUnicodeOptions(segment).IsOptionSet(EString("label")));
    EString value;
    ASSERT_TRUE(options.GetOption(EString("label"), value));
    EXPECT_EQ(value.GetAsSTLU16String(), u"\u65e5\u672c");

    // A name that needs wide characters is never asked of the narrow store.
    EString const wide_name(u"n\u00e4me");
    options.SetOption(wide_name, EString("x"));
    EXPECT_FALSE(EDbAtUserOptions(segment).IsOptionSet(wide_name));
    EXPECT_TRUE(options.IsOptionSet(wide_name));

    options.UnSetOption(EString("label"));
    EXPECT_FALSE(options.IsOptionSet(EString("label")));
    EXPECT_TRUE(options.IsOptionSet(wide_name));
}

TEST_F(UserOptions, NotSetStoreIsNotAsked)
{
    wrapper_test::RecordingManager *m = recorder();
    EDbEnSegment segment(EString("/not set"));
    EXPECT_EQ(text_of(EDbAtUserOptions(segment).GetOption(EString("x"))), "");
    EXPECT_EQ(m->calls("TC_Show_One_User_Option"), 0);
    EXPECT_FALSE(EDbAtUserOptions(segment).IsAttributeSet());
    EXPECT_FALSE(EDbAtUnicodeOptions(segment).IsAttributeSet());
    EXPECT_EQ(text_of(EDbAtUserOptions(segment).GetAllOptions()), "");
    // Unicode options alone do not set the narrow store.
    EDbAtUnicodeOptions(segment).SetOption(EString("u"), EString("1"));
    EXPECT_FALSE(EDbAtUserOptions(segment).IsAttributeSet());
    EXPECT_TRUE(EDbAtUnicodeOptions(segment).IsAttributeSet());
    EXPECT_EQ(text_of(EDbAtUnicodeOptions(segment).GetAllOptions()), "u=`1`");
}

/* Puts a subsegment `name` holding one text at `at` below segment. */
EDbEnSegment older_option(EDbEnSegment const &segment, char const *name, char const *text, EGeoPoint at)
{
    EDbEnSegment holder = segment.GetSubSegment(EString(name));
    holder.InsertText(EString(text), at);
    return holder;
}

TEST_F(UserOptions, TextSubsegmentAtTheOriginBecomesTheOption)
{
    EDbEnSegment segment(EString("/older"));
    older_option(segment, "remark", "old value", EGeoPoint(0, 0, 0));
    EXPECT_TRUE(segment.UserOptions().IsOptionSet(EString("remark")));
    EXPECT_FALSE(segment.DoesSubSegmentExist(EString("remark")));
    EXPECT_EQ(text_of(EDbAtUserOptions(segment).GetOption(EString("remark"))), "old value");

    // GetOption converts too.
    older_option(segment, "second", "two", EGeoPoint(0, 0, 0));
    EString value;
    EXPECT_TRUE(segment.UserOptions().GetOption(EString("second"), value));
    EXPECT_EQ(text_of(value), "two");
    EXPECT_FALSE(segment.DoesSubSegmentExist(EString("second")));
}

TEST_F(UserOptions, TextSubsegmentAwayFromTheOriginStays)
{
    EDbEnSegment segment(EString("/older away"));
    EDbEnSegment const holder = older_option(segment, "remark", "old value", EGeoPoint(1, 0, 0));
    EXPECT_FALSE(segment.UserOptions().IsOptionSet(EString("remark")));
    EXPECT_TRUE(segment.DoesSubSegmentExist(EString("remark")));
    EXPECT_FALSE(EDbAtUserOptions(segment).IsAttributeSet());
    // A subsegment without texts stays too.
    segment.GetSubSegment(EString("empty"));
    EXPECT_FALSE(segment.UserOptions().IsOptionSet(EString("empty")));
    EXPECT_TRUE(segment.DoesSubSegmentExist(EString("empty")));
    // Unsetting deletes an older subsegment at the origin only.
    older_option(segment, "gone", "x", EGeoPoint(0, 0, 0));
    segment.UserOptions().UnSetOption(EString("gone"));
    EXPECT_FALSE(segment.DoesSubSegmentExist(EString("gone")));
    EXPECT_FALSE(EDbAtUserOptions(segment).IsAttributeSet());
}

/* Option texts with unbalanced quotes or parentheses: false or empty
 * answers, and the other options as they were. */
TEST_F(UserOptions, UnbalancedQuotesAndParentheses)
{
    EDbEnSegment segment(EString("/unbalanced"));
    EDbUserOptions const options = segment.UserOptions();
    options.SetOption(EString("keep"), EString("1,2"));
    options.SetOption(EString("other"), EString("z"));
    std::string const before = core_user_options(segment.GetID());
    char const *const names[] = {"a`b", "`", "\"open", "'x", "(p", "q)", "((", "a`b=c"};
    for (char const *name : names) {
        EXPECT_FALSE(options.IsOptionSet(EString(name))) << name;
        EString value("untouched");
        EXPECT_FALSE(options.GetOption(EString(name), value)) << name;
        EXPECT_EQ(text_of(value), "untouched");
        EXPECT_EQ(text_of(EDbAtUserOptions(segment).GetOption(EString(name))), "") << name;
    }
    char const *const texts[] = {"a`b=c", "`=x", "\"k=v", "x'=y", "`keep=3"};
    for (char const *text : texts) {
        options.Set(EString(text));
        EXPECT_EQ(core_user_options(segment.GetID()), before) << text;
    }
    // A value with unbalanced quotes or parentheses is a value like any
    // other.
    options.Set(EString("fine=(`x"));
    EString value;
    EXPECT_TRUE(options.GetOption(EString("fine"), value));
    EXPECT_EQ(text_of(value), "(`x");
    EXPECT_TRUE(options.GetOption(EString("keep"), value));
    EXPECT_EQ(text_of(value), "1,2");
    EXPECT_TRUE(options.GetOption(EString("other"), value));
    EXPECT_EQ(text_of(value), "z");
}

TEST_F(UserOptions, InvalidSegmentDoesNothing)
{
    EDbEnSegment const none;
    EDbUserOptions const options = none.UserOptions();
    int const segments = wrapper_test::segment_count();
    options.SetOption(EString("a"), EString("b"));
    options.Set(EString("c=d"));
    EString value("untouched");
    EXPECT_FALSE(options.GetOption(EString("a"), value));
    EXPECT_FALSE(options.IsOptionSet(EString("a")));
    EXPECT_EQ(text_of(value), "untouched");
    EXPECT_EQ(text_of(EDbAtUserOptions(none).GetAllOptions()), "");
    EXPECT_EQ(wrapper_test::segment_count(), segments);
}

} // namespace
