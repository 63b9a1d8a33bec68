// The viewer's folder, the extension tests and the cursor value.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

#include "mdreader/EFile.h"
#include "platform/nevrautils/EMouseCursor.h"
#include "platform/nevrautils/LocalUtils.h"

namespace {

TEST(LocalUtilsTest, ViewerDirIsTheProgramsOwnFolderWithASlash)
{
    char buffer[PATH_MAX];
    // The link resolves to the full path of the running test program; realpath needs room for
    // PATH_MAX bytes.
    ASSERT_NE(realpath("/proc/self/exe", buffer), nullptr);
    std::string program = buffer;
    // The + 1 keeps the slash: /a/b/test gives /a/b/.
    const std::string expected = program.substr(0, program.rfind('/') + 1);
    const std::string dir = LocalUtils::GetViewerDir().GetAsUTF8();
    EXPECT_EQ(dir, expected);
    EXPECT_EQ(dir.back(), '/');
    // What the add-ins do with it: the program is found beside it.
    EXPECT_EQ(access((dir + program.substr(program.rfind('/') + 1)).c_str(), X_OK), 0);
}

// Both questions are asked of every row, so a document extension must also be refused as a picture
// and the other way round. Case does not matter and a leading dot is allowed, but the whole
// extension has to match: vas passes while vasx fails, and pn and pngx both fail beside png.
TEST(LocalUtilsTest, ExtensionsOfDocumentsAndPictures)
{
    struct Case {
        const char *extension;
        bool document, picture;
    } cases[] = {
        {"vdx", true, false},  {"VDRW", true, false}, {".vla", true, false},  {"vprt", true, false},
        {"vpr", true, false},  {"Vasm", true, false}, {"vas", true, false},   {"vasx", false, false},
        {"tsf", false, false}, {"", false, false},    {".", false, false},    {"png", false, true},
        {"JPG", false, true},  {"jpeg", false, true}, {".bmp", false, true},  {"tif", false, true},
        {"TIFF", false, true}, {"gif", false, true},  {"emf", false, true},   {"markup", false, false},
        {"zip", false, false}, {"exe", false, false}, {"pn", false, false},   {"pngx", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LocalUtils::IsVellorasExtension(EString(c.extension)), c.document) << c.extension;
        EXPECT_EQ(LocalUtils::IsGraphicsFileExtension(EString(c.extension)), c.picture) << c.extension;
    }
    // As the add-in asks: through the reader's EFile.
    EXPECT_TRUE(LocalUtils::IsVellorasExtension(EFile(EString("/data/part.v1/x.VPRT")).GetExtension()));
    // A dot in a folder's name gives no extension: this file x has none, while x.VPRT under
    // part.v1 above has VPRT.
    EXPECT_FALSE(LocalUtils::IsVellorasExtension(EFile(EString("/data/part.vprt/x")).GetExtension()));
    EXPECT_TRUE(LocalUtils::IsVellorasExtension(EString(u"vdx")));
}

// A cursor is valid when it has both a nonzero id and a module; the default one has neither.
// Copies compare by content, so changing the id of one makes the two differ.
TEST(EMouseCursorTest, ACursorIsItsModuleAndIdAsAValue)
{
    EMouseCursor none;
    EXPECT_FALSE(none.IsValid());
    EMouseCursor cursor(317, 5);
    EXPECT_TRUE(cursor.IsValid());
    EXPECT_EQ(cursor.GetID(), 317u);
    EXPECT_EQ(cursor.GetModule(), 5u);
    EMouseCursor copy = cursor;
    EXPECT_EQ(copy, cursor);
    copy = EMouseCursor(404, 5);
    EXPECT_NE(copy, cursor);
    // The id is cut to its low 16 bits: 0x10000 + 404 leaves 404, and 0x10000 alone leaves 0,
    // which is no valid id.
    EXPECT_EQ(EMouseCursor(0x10000 + 404, 5).GetID(), 404u);
    EXPECT_FALSE(EMouseCursor(0x10000, 5).IsValid());
    // A good id does not make up for a null module.
    EXPECT_FALSE(EMouseCursor(404, platform::kNullModule).IsValid());
}

} // namespace
