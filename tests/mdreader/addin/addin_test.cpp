// Reader add-ins through the shared reader library: where they are loaded
// from, the order in which they answer, and their unloading after their
// readers are gone.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include "../package_fixtures.h"
#include "addin_metadata.h"
#include "mdreader/NevraMDReader.h"
#include "platform/image/image.h"

using test_support::Bytes;

namespace {

/* Changes the current directory for the life of the object. */
class WorkingDir {
public:
    // The old directory is saved in the initializer, before the body changes it; the destructor
    // needs that value to go back.
    explicit WorkingDir(const std::string &dir) : m_Old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() { std::filesystem::current_path(m_Old); }

private:
    std::filesystem::path m_Old;
};

class AddInTest : public ::testing::Test {
protected:
    test_support::ScratchDir dir;

    // The content is no package, so the package reader has nothing to answer with and the result
    // depends on which add-in accepts the extension.
    std::string document(const std::string &name)
    {
        std::string p = dir.path(name);
        test_support::write_file(p, test_support::text_bytes("not a package"));
        return p;
    }
};

} // namespace

TEST_F(AddInTest, MetadataComesFromTheAddInsInLoadOrder)
{
    EMDReader reader{EString(ADDIN_DIR)};
    struct Case {
        const char *file;
        bool found;
        const char *title;
    } cases[] = {
        {"a.txtdoc", true, "xlator"}, // both add-ins accept it: the first loaded answers
        {"a.proe", true, "proe"},
        {"a.vprt", true, "xlator"},
        {"a.zip", false, ""},
    };
    for (const Case &c : cases) {
        // A fresh object for each case: the refused a.zip must leave the title empty, and a reused
        // object would still hold the title before it.
        EMDMetaData meta;
        EXPECT_EQ(reader.GetMetaDataForFile(EString(document(c.file)), meta), c.found) << c.file;
        EXPECT_EQ(meta.title, c.title) << c.file;
    }
}

TEST_F(AddInTest, ThePackageReaderAnswersBeforeTheAddIns)
{
    platform::image::Image picture;
    // The width tells who answered: 5 for the picture in the package, 3 for the add-in's preview.
    // Both files end in .vprt, which an add-in accepts too.
    picture.width = picture.height = 5;
    picture.rgba.assign(5 * 5 * 4, 200);
    Bytes png;
    ASSERT_EQ(platform::image::encode(picture, platform::image::Format::Png, png), platform::Status::Ok);
    std::string package = dir.path("doc.vprt");
    ASSERT_TRUE(test_support::write_package(package, {{"preview.png", png}}));

    EMDReader reader{EString(ADDIN_DIR)};
    EBitmap from_package;
    ASSERT_TRUE(reader.GetPreviewImage(EString(package), from_package, false));
    EXPECT_EQ(from_package.GetWidth(), 5u);
    EBitmap from_addin;
    ASSERT_TRUE(reader.GetPreviewImage(EString(document("other.vprt")), from_addin, false));
    EXPECT_EQ(from_addin.GetWidth(), 3u);
    EXPECT_EQ(from_addin.GetGDIBitmap()->rgba[1], 255);
}

TEST_F(AddInTest, ReadersAreDeletedBeforeTheirLibrariesAreUnloaded)
{
    std::string log = dir.path("log.txt");
    const std::string library = std::string(ADDIN_DIR) + "/libNevraXlator.so";
    ::setenv("MDREADER_TEST_ADDIN_LOG", log.c_str(), 1);
    {
        // The add-in's destructor looks up the log variable when it runs, so the variable must
        // stay set until this scope has ended.
        EMDReader reader{EString(ADDIN_DIR)};
        // RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle counts
        // as a reference. Left open, it would keep the library loaded and fail the last check of
        // this test.
        void *loaded = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(loaded, nullptr);
        if (loaded)
            dlclose(loaded); // the probe's own reference
    }
    ::unsetenv("MDREADER_TEST_ADDIN_LOG");
    Bytes written = test_support::read_file(log);
    std::string text(written.begin(), written.end());
    // Both lines being present shows that the destructors ran while their code was still loaded.
    EXPECT_EQ(text, "xlator destroyed\nproe destroyed\n");
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(AddInTest, TheCurrentDirectoryIsNeverSearched)
{
    EXPECT_EQ(EMDReader::GetAddInFolder().GetAsSTLString(), std::string(MDREADER_LIB_DIR) + "/");
    // The add-ins now lie in the current directory, so a search there would find one that accepts
    // a.txtdoc and the reads below would succeed.
    WorkingDir cwd(ADDIN_DIR);
    // Both ways of getting a default reader are tried, and the caller deletes each one.
    for (EMDReader *reader : {new EMDReader, GetMDReader()}) {
        EMDMetaData meta;
        EXPECT_FALSE(reader->GetMetaDataForFile(EString(document("a.txtdoc")), meta));
        delete reader;
    }
}
