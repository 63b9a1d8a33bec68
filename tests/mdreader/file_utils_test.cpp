// Paths, extensions and temporary files.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "mdreader/EFile.h"
#include "package_fixtures.h"

namespace {

/* True when name is prefix, six letters or digits, then suffix. */
bool matches_temp_name(const std::string &name, const std::string &prefix, const std::string &suffix)
{
    // The length is compared first, so the loop below stays inside the string and prefix and
    // suffix cannot overlap. With "png" and ".tmp.png" a name must have 3 + 6 + 8 = 17 characters.
    if (name.size() != prefix.size() + 6 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(prefix.size() + 6, suffix.size(), suffix) != 0)
        return false;
    // The cast to unsigned char is needed because isalnum is undefined for the negative values
    // that a plain char can hold.
    for (size_t i = prefix.size(); i < prefix.size() + 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

bool exists(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

/* Sets TMPDIR for the life of the object. */
class TempDirOverride {
public:
    explicit TempDirOverride(const std::string &dir)
    {
        const char *old = std::getenv("TMPDIR");
        m_HadOld = old != nullptr;
        // Copied before setenv below, which may invalidate the pointer that getenv returned.
        if (old)
            m_Old = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempDirOverride()
    {
        if (m_HadOld)
            ::setenv("TMPDIR", m_Old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    // Tells a TMPDIR that was unset from one set to an empty string, so that the destructor
    // restores the right one of the two.
    bool m_HadOld = false;
    std::string m_Old;
};

} // namespace

TEST(EFileExtension, TakesTheTextAfterTheLastDotOfTheLastName)
{
    // Slash and backslash both end a folder name, so the dot in "dir.x\name" does not count. A dot
    // that starts the last name gives no extension, and neither does one that ends it.
    struct Case {
        const char *path;
        const char *want;
    } cases[] = {
        {"dir.x\\name", ""},
        {"dir\\.profile", ""},
        {"dir\\a.b.PNG", "PNG"},
        {"dir.x/name", ""},
        {"dir/.profile", ""},
        {"dir/a.b.PNG", "PNG"},
        {"C:\\docs/mixed\\part.vprt", "vprt"},
        {".profile", ""},
        {"name.", ""},
        {"noext", ""},
        {"archive.tar.gz", "gz"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EFile(EString(c.path)).GetExtension().GetAsSTLString(), c.want) << c.path;
}

TEST(EFileQueries, ExistsIsFolderAndDelete)
{
    test_support::ScratchDir dir;
    std::string file = dir.path("f.txt");
    test_support::write_file(file, test_support::text_bytes("x"));
    // A folder answers false to Exists and true to IsFolder; an empty path answers false to both.
    struct Case {
        std::string path;
        bool exists, folder;
    } cases[] = {
        {file, true, false},
        {dir.root().string(), false, true},
        {dir.path("missing"), false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        EFile f{EString(c.path)};
        EXPECT_EQ(f.Exists(), c.exists) << c.path;
        EXPECT_EQ(f.IsFolder(), c.folder) << c.path;
    }
    EFile folder{EString(dir.root().string())};
    // Delete refuses a folder and leaves it in place. Further down, a second Delete of the same
    // file fails because the name is already gone.
    EXPECT_FALSE(folder.Delete());
    EXPECT_TRUE(folder.IsFolder());
    EFile f{EString(file)};
    EXPECT_TRUE(f.Delete());
    EXPECT_FALSE(f.Exists());
    EXPECT_FALSE(f.Delete());
}

TEST(ETempFileNaming, NamesEndInTmpAndTheExtension)
{
    test_support::ScratchDir dir;
    // Declared after the folder, so TMPDIR is restored before the folder is removed.
    TempDirOverride tmp(dir.root().string());
    EXPECT_EQ(ETempFile::GetTempPathW().GetAsSTLString(), dir.root().string() + "/");

    // Leading dots are dropped and up to three characters of the extension start the name:
    // "..jpeg" gives "jpe" and ".tmp.jpeg". The last row shows that characters are counted and not
    // bytes, as its three letters take six bytes.
    struct Case {
        const char *extension;
        const char *prefix, *suffix; // of the name inside the folder, around six unique characters
    } cases[] = {
        {".png", "png", ".tmp.png"},
        {"png", "png", ".tmp.png"},
        {"..jpeg", "jpe", ".tmp.jpeg"},
        {"", "", ".tmp"},
        {"x", "x", ".tmp.x"},
        {"\xC3\xBC\xC3\xA4\xC3\xB6z", "\xC3\xBC\xC3\xA4\xC3\xB6", ".tmp.\xC3\xBC\xC3\xA4\xC3\xB6z"},
    };
    for (const Case &c : cases) {
        // Declared outside the inner block so that the path can still be checked once the
        // temporary file object is gone.
        std::string path;
        {
            ETempFile t{EString(c.extension)};
            path = t.GetPathAndFile().GetAsSTLString();
            // rfind with position 0 can match at the start only, so this is a test for the folder
            // as prefix.
            ASSERT_EQ(path.rfind(dir.root().string() + "/", 0), 0u) << c.extension << ": " << path;
            std::string name = path.substr(dir.root().string().size() + 1);
            EXPECT_TRUE(matches_temp_name(name, c.prefix, c.suffix)) << c.extension << ": " << name;
            // Created at once, readable by its owner only.
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(st.st_size, 0);
        }
        EXPECT_FALSE(exists(path)) << "removed with its object: " << path;
    }
}

TEST(ETempFileNaming, SeparatorsInTheExtensionAreRefused)
{
    test_support::ScratchDir dir;
    TempDirOverride tmp(dir.root().string());
    for (const char *ext : {"a/b", "../png", "x\\y"}) {
        ETempFile t{EString(ext)};
        EXPECT_TRUE(t.GetPathAndFile().IsEmpty()) << ext;
    }
    // The empty path alone would not show that no file was created on the way to the refusal.
    EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
}

TEST(ETempFileLifetime, DetachKeepsTheFileAndNamesAreUnique)
{
    test_support::ScratchDir dir;
    TempDirOverride tmp(dir.root().string());
    std::string kept;
    {
        ETempFile a{EString("png")};
        ETempFile b{EString("png")};
        EXPECT_NE(a.GetPathAndFile().GetAsSTLString(), b.GetPathAndFile().GetAsSTLString());
        a.Detach();
        kept = a.GetPathAndFile().GetAsSTLString();
    }
    EXPECT_TRUE(exists(kept));
    // One file is left: the detached one stays, the other went with its object.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root()), {}), 1);
}
