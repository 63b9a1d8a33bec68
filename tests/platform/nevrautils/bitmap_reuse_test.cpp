// The utility library's bitmap and file classes are the metadata reader's:
// one implementation, found in NevraMDReader, used through NevraUtils.h.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

#include "platform/image/image.h"
#include "platform/nevrautils/NevraUtils.h"

namespace {

TEST(BitmapReuseTest, TheBitmapAStampButtonLoadsComesFromTheReader)
{
    // A 3 x 2 picture as a PNG file, loaded as the markup buttons load
    // theirs, and copied into an EDbImage.
    platform::image::Image picture;
    picture.width = 3;
    picture.height = 2;
    picture.rgba.assign(3 * 2 * 4, 0);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        picture.rgba[i] = 200;
        picture.rgba[i + 3] = 255;
    }
    const std::string path = std::filesystem::temp_directory_path() / "nevrautils_bitmap_reuse.png";
    ASSERT_EQ(platform::image::save_file(picture, platform::image::Format::Png, path), platform::Status::Ok);
    EBitmap bitmap{EString(path)};
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.GetWidth(), 3u);
    EXPECT_EQ(bitmap.GetHeight(), 2u);
    mdreader::EDbImage image;
    bitmap.CopyIntoTolvarImage(image);
    ASSERT_EQ(image.GetDataSize(), 3u * 2u * 4u);
    EXPECT_EQ(image.GetData()[0], 200);
    EXPECT_STREQ(EFile(EString(path)).GetExtension().GetAsUTF8(), "png");
    std::filesystem::remove(path);

    // The program links NevraUtils before NevraMDReader: had the utility
    // library a copy of its own, the first definition found would be its.
    for (const char *symbol : {"_ZN7EBitmap12LoadFromFileERK7EString", "_ZNK5EFile12GetExtensionEv"}) {
        void *address = dlsym(RTLD_DEFAULT, symbol);
        ASSERT_NE(address, nullptr) << symbol;
        Dl_info info{};
        ASSERT_NE(dladdr(address, &info), 0);
        EXPECT_NE(std::string(info.dli_fname).find("NevraMDReader"), std::string::npos) << info.dli_fname;
    }
}

TEST(BitmapReuseTest, EachLibraryTakesTheSharedRoutinesFromTheLibraryThatOwnsThem)
{
    // Looked up through a library's own handle, a symbol is searched in the
    // library first and then in what it needs: a copy of its own would be
    // found before the owner's.
    struct Case {
        char const *library;
        char const *symbol;
        char const *owner;
    };
    Case const cases[] = {
        {"libNevraUtils.so", "_ZN7EBitmap12LoadFromFileERK7EString", "NevraMDReader"},
        {"libNevraUtils.so", "_ZNK5EFile12GetExtensionEv", "NevraMDReader"},
        {"libNevraUtils.so", "_ZN7EStringC1Ev", "TolvarManager"},
        {"libNevraMDReader.so", "_ZN7EStringC1Ev", "TolvarManager"},
    };
    for (Case const &c : cases) {
        void *library = dlopen(c.library, RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << c.library;
        void *address = dlsym(library, c.symbol);
        dlclose(library);
        ASSERT_NE(address, nullptr) << c.library << " " << c.symbol;
        Dl_info info{};
        ASSERT_NE(dladdr(address, &info), 0);
        EXPECT_NE(std::string(info.dli_fname).find(c.owner), std::string::npos)
            << c.symbol << " of " << c.library << " is in " << info.dli_fname;
    }
}

} // namespace
