// Animation import: the segments and options written from a generated
// animation file, names and values with separators kept whole, frames of
// unknown configurations skipped and reported, and bad files that write
// nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/nevraview/animation.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/redline_hooks.h"
#include "redline/sections/animation_import.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

using addin_test::ReviewSceneTest;


const char kSpin[] =
    "<?xml version=\"1.0\"?>\n"
    "<ANIMATIONS>\n"
    " <FRAME Name=\"spin\" Played=\"0\" PlaybackTime=\"2,5\">\n"
    "  <CAMERAFRAME Suppressed=\"no\">\n"
    "   <CameraTransformation Time=\"0\" Duration=\"1\" modelview=\"1,0 0 0\"/>\n"
    "  </CAMERAFRAME>\n"
    "  <COMPONENTFRAME Target=\"bolt\">\n"
    "   <Translation Time=\"0,5\" x=\"1,5\" y=\"0\" z=\"2\"/>\n"
    "  </COMPONENTFRAME>\n"
    " </FRAME>\n"
    "</ANIMATIONS>\n";

class AnimationImportTest : public ReviewSceneTest {
protected:
    void SetUp() override
    {
        ReviewSceneTest::SetUp();
        // A model of its own, without the sample's configurations.
        model = manager->TC_KCreate_Segment("/animation import model");
    }
    void TearDown() override
    {
        for (const std::string &p : files)
            std::remove(p.c_str());
        manager->TC_Delete_By_Key(model);
        ReviewSceneTest::TearDown();
    }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = ::testing::TempDir() + "/animation_import_test_" + name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        files.push_back(path);
        return path;
    }
    bool import(const std::string &path)
    {
        AnimationImporter importer{EString(path.c_str())};
        return importer.ImportAnimationsXml(model);
    }
    /* The option name of the segment at path below the model, unquoted; "-"
     * when the segment or the option is missing. */
    std::string option(const std::string &path, const char *name)
    {
        manager->TC_Open_Segment_By_Key(model);
        std::string value = "-";
        if (TolvarUtils::SegmentExists(path.c_str())) {
            manager->TC_Open_Segment(path.c_str());
            EString v;
            if (TolvarUtils::GetUserOption(name, v))
                value = v.GetAsUTF8();
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        return value;
    }
    /* The names of the subsegments of the segment at path below the model,
     * as the core shows them (a name with separators in back quotes). */
    std::vector<std::string> children(const std::string &path)
    {
        std::vector<std::string> names;
        const std::string prefix = "/animation import model/" + (path.empty() ? "" : path + "/");
        manager->TC_Open_Segment_By_Key(model);
        if (path.empty() || TolvarUtils::SegmentExists(path.c_str())) {
            manager->TC_Open_Segment(path.empty() ? "." : path.c_str());
            manager->TC_Begin_Segment_Search("*");
            EString name;
            while (manager->TC_Find_Segment(name))
                names.push_back(std::string(name.GetAsUTF8()).substr(prefix.size()));
            manager->TC_End_Segment_Search();
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        return names;
    }
    TC_Key model = -1;
    std::vector<std::string> files;
};

TEST_F(AnimationImportTest, FrameWrittenBelowTheModel)
{
    std::string path = write("spin.xml", kSpin);
    ASSERT_TRUE(import(path));
    struct Row {
        const char *segment;
        const char *option;
        const char *value;
    };
    const Row rows[] = {
        {"animations/spin", "name", "spin"},
        {"animations/spin", "played", "no"},
        {"animations/spin", "playbacktime", "2,5"},
        {"animations/spin/cameraframe_0", "suppressed", "no"},
        {"animations/spin/cameraframe_0/camera_0", "interpmode", "linear"},
        {"animations/spin/cameraframe_0/camera_0", "interpparam", "0"},
        {"animations/spin/cameraframe_0/camera_0", "modelview", "1.0 0 0"},
        {"animations/spin/cameraframe_0/camera_0", "panzoom", ""},
        {"animations/spin/componentframe_0", "target", "bolt"},
        {"animations/spin/componentframe_0", "component", "-1"},
        {"animations/spin/componentframe_0/translation_0", "time", "0,5"},
        {"animations/spin/componentframe_0/translation_0", "x", "1.5"},
        {"animations/spin/componentframe_0/translation_0", "z", "2"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(option(r.segment, r.option), r.value) << r.segment << " " << r.option;
    EXPECT_EQ(children("animations/spin/componentframe_0").size(), 1u) << "no initial transformation";

    // Twice gives the same.
    ASSERT_TRUE(import(path));
    for (const Row &r : rows)
        EXPECT_EQ(option(r.segment, r.option), r.value) << r.segment << " " << r.option;
    EXPECT_EQ(children("animations").size(), 1u);
    EXPECT_EQ(children("animations/spin").size(), 2u);
}

TEST_F(AnimationImportTest, NamesAndValuesWithSeparatorsStayWhole)
{
    std::string path = write("odd.xml",
                              "<A><FRAME Name=\"../x\" PlaybackTime=\"1,5,hidden=yes\" Played=\"1\">"
                              "<COMPONENTFRAME Target=\"a^b\" init=\"say &quot;hi&quot;\">"
                              "<Translation Time=\"0,5\" x=\"1\"/></COMPONENTFRAME></FRAME></A>");
    ASSERT_TRUE(import(path));
    EXPECT_EQ(children("animations"), std::vector<std::string>{"`../x`"});
    EXPECT_TRUE(children("x").empty());
    EXPECT_EQ(children(""), std::vector<std::string>{"animations"});
    EXPECT_EQ(option("animations/\"../x\"", "name"), "../x");
    EXPECT_EQ(option("animations/\"../x\"", "played"), "yes");
    EXPECT_EQ(option("animations/\"../x\"", "playbacktime"), "1,5,hidden=yes");
    EXPECT_EQ(option("animations/\"../x\"", "hidden"), "-");
    EXPECT_EQ(option("animations/\"../x\"/componentframe_0", "target"), "a^b");
    EXPECT_EQ(option("animations/\"../x\"/componentframe_0/initialtransformation", "init"), "say \"hi\"");
}

TEST_F(AnimationImportTest, FramesOfUnknownConfigurationsAreSkipped)
{
    const TC_Key config = manager->TC_KCreate_Segment("/animation import model/config0");
    manager->TC_Open_Segment_By_Key(config);
    TolvarUtils::SetUserOptionText("config name", EString("Default"));
    manager->TC_Close_Segment();
    std::string path = write("configs.xml", "<A><FRAME Name=\"lost\" Config=\"Other\"/>"
                                            "<FRAME Name=\"kept\" Config=\"Default\" Played=\"0\"/></A>");
    // The add-in keeps its own debugger output, which goes to stderr.
    // The caller has a segment of its own open: nothing may land there.
    const TC_Key caller = manager->TC_KOpen_Segment("/animation import model/caller");
    ::testing::internal::CaptureStderr();
    const bool ok = import(path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(caller);
    EXPECT_FALSE(TolvarUtils::SegmentExists("animations"));
    manager->TC_Close_Segment();
    EXPECT_TRUE(ok);
    EXPECT_EQ(children("config0/animations"), std::vector<std::string>{"kept"});
    EXPECT_EQ(option("config0/animations/kept", "played"), "no");
    EXPECT_TRUE(children("animations").empty());
    // Nowhere else either.
    EXPECT_FALSE(TolvarUtils::SegmentExists("/.../lost"));
    EXPECT_TRUE(TolvarUtils::SegmentExists("/.../kept"));
    EXPECT_NE(said.find("lost"), std::string::npos) << said;
    EXPECT_NE(said.find("Other"), std::string::npos) << said;
    // The report and nothing else: no error from writing the skipped frame.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(AnimationImportTest, ManySkippedFramesAreReportedInOneEscapedLine)
{
    const TC_Key config = manager->TC_KCreate_Segment("/animation import model/config0");
    manager->TC_Open_Segment_By_Key(config);
    TolvarUtils::SetUserOptionText("config name", EString("Default"));
    manager->TC_Close_Segment();
    // 5,000 frames of configurations the model lacks, the first with an
    // escape sequence and a bell in its names, and the file's own name
    // with a bell; one frame that is kept.
    std::string text = "<A><FRAME Name=\"red&#27;[31m\" Config=\"bell&#7;x\"/>";
    for (int i = 1; i < 5000; ++i)
        text += "<FRAME Name=\"f" + std::to_string(i) + "\" Config=\"c\x1b]0;t\x07\"/>";
    text += "<FRAME Name=\"kept\" Config=\"Default\"/></A>";
    std::string const path = write("skipped\x07.xml", text);
    ::testing::internal::CaptureStderr();
    const bool ok = import(path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_EQ(children("config0/animations"), std::vector<std::string>{"kept"});
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    const std::string shown_path = path.substr(0, path.size() - 5) + "\\x07.xml";
    EXPECT_EQ(said, "animation file " + shown_path +
                        ": 5000 animations name configurations the model does not have and are not imported; "
                        "the first, \"red\\x1B[31m\", names \"bell\\x07x\"\n");
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }),
              0)
        << said;
}

TEST_F(AnimationImportTest, ManyAnimationsAreReadWithAFewNameComparisonsEach)
{
    // 20,000 frames naming configurations a model without named
    // configurations lacks: every one is written below the model, and the
    // view reads each back, checking its name against those read before
    // it. Checked one by one, that is 200 million comparisons; each name
    // is compared with a few at most. Two frames repeat a name: the first
    // of a name is the one kept.
    constexpr int kFrames = 20000;
    std::string text = "<A>";
    for (int i = 0; i < kFrames; ++i)
        text += "<FRAME Name=\"f" + std::to_string(i) + "\" Config=\"other\" PlaybackTime=\"" +
                std::to_string(i % 7) + "\"/>";
    text += "</A>";
    NevraAnimationMgr *animations = view->GetAnimationMgr();
    ASSERT_NE(animations, nullptr);
    ASSERT_TRUE(Hooks().importAnimations(view, EString(write("many.xml", text).c_str())));
    // Written below the model: the document's configurations have no
    // names. Each configuration of the view reads them.
    TC_Key const config = view->GetCurrentConfigKey(0);
    NevraConfigAnimationMgr *read = animations->GetConfigAnimationMgr(config);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetAnimationCount(), size_t(kFrames));
    ASSERT_NE(read->FindAnimation(EString("f12345")), nullptr);
    EXPECT_EQ(read->FindAnimation(EString("f12345"))->GetTotalPlaybackTime(), float(12345 % 7));
    EXPECT_EQ(read->FindAnimation(EString("F12345")), nullptr) << "names are found exactly";
    EXPECT_LE(read->GetNamesCompared(), uint64_t(4 * kFrames));

    // A name added again is kept in the list but not found: the first is.
    uint64_t const before = read->GetNamesCompared();
    auto *again = new NevraAnimation(EString("f7"));
    read->AddAnimation(again);
    EXPECT_EQ(read->GetAnimationCount(), size_t(kFrames + 1));
    EXPECT_NE(read->FindAnimation(EString("f7")), again);
    EXPECT_EQ(read->FindAnimation(EString("f7"))->GetTotalPlaybackTime(), 0.0f);
    EXPECT_LE(read->GetNamesCompared() - before, 6u);
    manager->TC_Open_Segment_By_Key(model_key);
    manager->TC_Delete_Segment("animations");
    manager->TC_Close_Segment();
}

TEST_F(AnimationImportTest, NestedFramesFindTheElementsBelowThemAndNoOthers)
{
    struct Case {
        const char *file;
        std::vector<std::pair<const char *, const char *>> options; // segment, its "time" or "suppressed"
        std::vector<std::pair<const char *, size_t>> counts;        // segment, its subsegments
    };
    // Worked out by hand: a frame holds every element of its kinds below
    // it at any depth, frames nested in it included, and nothing after it.
    const Case cases[] = {
        {"<A><FRAME Name=\"o\"><CAMERAFRAME Suppressed=\"1\"><CameraTransformation Time=\"a\"/></CAMERAFRAME>"
         "<FRAME Name=\"i\"><CAMERAFRAME Suppressed=\"2\"><CameraTransformation Time=\"b\"/></CAMERAFRAME></FRAME>"
         "</FRAME><CAMERAFRAME Suppressed=\"3\"/><CameraTransformation Time=\"c\"/></A>",
         {{"animations/o/cameraframe_0", "1"},
          {"animations/o/cameraframe_0/camera_0", "a"},
          {"animations/o/cameraframe_1", "2"},
          {"animations/o/cameraframe_1/camera_0", "b"},
          {"animations/i/cameraframe_0", "2"},
          {"animations/i/cameraframe_0/camera_0", "b"}},
         {{"animations", 2}, {"animations/o", 2}, {"animations/i", 1}, {"animations/o/cameraframe_0", 1}}},
        {"<A><x><FRAME Name=\"f\"><y><COMPONENTFRAME Target=\"t\"><Translation Time=\"1\"/>"
         "<COMPONENTFRAME><Transformation Time=\"2\"/><z><VisualTransformation Time=\"3\"/></z></COMPONENTFRAME>"
         "<Translation Time=\"4\"/></COMPONENTFRAME></y><Translation Time=\"5\"/></FRAME></x>"
         "<FRAME Name=\"g\"/></A>",
         {{"animations/f/componentframe_0/translation_0", "1"},
          {"animations/f/componentframe_0/translation_1", "4"},
          {"animations/f/componentframe_0/transformation_0", "2"},
          {"animations/f/componentframe_0/visualtransform_0", "3"},
          {"animations/f/componentframe_1/transformation_0", "2"},
          {"animations/f/componentframe_1/visualtransform_0", "3"}},
         {{"animations", 2},
          {"animations/f", 2},
          {"animations/f/componentframe_0", 4},
          {"animations/f/componentframe_1", 2},
          {"animations/g", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        manager->TC_Open_Segment_By_Key(model);
        manager->TC_Flush_Contents(".", "everything");
        manager->TC_Close_Segment();
        ASSERT_TRUE(import(write("nesting.xml", c.file)));
        for (auto const &[segment, value] : c.options) {
            std::string const got = option(segment, "time");
            EXPECT_EQ(got == "-" ? option(segment, "suppressed") : got, value) << segment;
        }
        for (auto const &[segment, count] : c.counts)
            EXPECT_EQ(children(segment).size(), count) << segment;
    }
}

TEST_F(AnimationImportTest, BadFilesWriteNothing)
{
    ASSERT_TRUE(import(write("spin.xml", kSpin)));
    std::string full(kSpin);
    const std::string bad[] = {
        write("not.xml", "this is not markup"),
        write("cut.xml", full.substr(0, full.size() - 30)),
        ::testing::TempDir() + "/animation_import_test_missing.xml",
    };
    for (const std::string &path : bad) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(import(path));
        EXPECT_EQ(children("animations"), std::vector<std::string>{"spin"});
        EXPECT_EQ(option("animations/spin/componentframe_0/translation_0", "x"), "1.5");
    }
    AnimationImporter none{EString(bad[0].c_str())};
    EXPECT_FALSE(none.ImportAnimationsXml(-1));
}

/* An animation of one FRAME named name whose CAMERAFRAMEs nest depth
 * deep, the innermost holding steps CameraTransformations: each frame
 * writes every step below it. */
std::string nested_camera_frames(const char *name, int depth, int steps)
{
    std::string text = std::string("<A><FRAME Name=\"") + name + "\">";
    for (int i = 0; i < depth; ++i)
        text += "<CAMERAFRAME>";
    for (int i = 0; i < steps; ++i)
        text += "<CameraTransformation/>";
    for (int i = 0; i < depth; ++i)
        text += "</CAMERAFRAME>";
    return text + "</FRAME></A>";
}

TEST_F(AnimationImportTest, NestedFramesWriteTheStepsBelowThemInEachFrame)
{
    std::string path = write("nested.xml", "<A><FRAME Name=\"n\"><CAMERAFRAME Suppressed=\"outer\">"
                                           "<CameraTransformation Time=\"1\"/><CAMERAFRAME Suppressed=\"inner\">"
                                           "<CameraTransformation Time=\"2\"/></CAMERAFRAME></CAMERAFRAME>"
                                           "</FRAME></A>");
    ASSERT_TRUE(import(path));
    EXPECT_EQ(option("animations/n/cameraframe_0", "suppressed"), "outer");
    EXPECT_EQ(option("animations/n/cameraframe_0/camera_0", "time"), "1");
    EXPECT_EQ(option("animations/n/cameraframe_0/camera_1", "time"), "2");
    EXPECT_EQ(option("animations/n/cameraframe_1", "suppressed"), "inner");
    EXPECT_EQ(option("animations/n/cameraframe_1/camera_0", "time"), "2");
    EXPECT_EQ(children("animations/n/cameraframe_1").size(), 1u);
}

TEST_F(AnimationImportTest, AFileThatWouldWriteMoreThanItsSizeAllowsWritesNothing)
{
    ASSERT_TRUE(import(write("spin.xml", kSpin)));
    auto segments = [&] {
        manager->TC_Open_Segment_By_Key(model);
        manager->TC_Begin_Segment_Search("...");
        int32_t count = 0;
        manager->TC_Show_Segment_Count(&count);
        manager->TC_End_Segment_Search();
        manager->TC_Close_Segment();
        return count;
    };
    int32_t const before = segments();
    // 250 camera frames nested around 4,000 steps, in about 100 KB: a
    // million segments, each step written once for every frame above it.
    // The frame has the name of the one imported before, which a write
    // would empty first.
    std::string const text = nested_camera_frames("spin", 250, 4000);
    ASSERT_LT(text.size(), 110000u);
    std::string const path = write("hostile.xml", text);
    AnimationImporter importer{EString(path.c_str())};
    EXPECT_FALSE(importer.ImportAnimationsXml(model));
    EXPECT_NE(importer.Failure().find("more than"), std::string::npos) << importer.Failure();
    EXPECT_EQ(segments(), before) << "nothing written";
    EXPECT_EQ(option("animations/spin/componentframe_0/translation_0", "x"), "1.5") << "nothing emptied";

    // The viewer's import reports it under the file's name.
    size_t const said = Messages().size();
    EXPECT_FALSE(Hooks().importAnimations(view, EString(path.c_str())));
    ASSERT_EQ(Messages().size(), said + 1);
    EXPECT_EQ(Messages().back().kind, nevraview::kMessageAnimationLoadError);
    EXPECT_EQ(Messages().back().text.rfind(path + ": ", 0), 0u) << Messages().back().text;
    manager->TC_Open_Segment_By_Key(document->GetModel()->GetModelKey());
    EXPECT_FALSE(TolvarUtils::SegmentExists("animations"));
    manager->TC_Close_Segment();
}

TEST_F(AnimationImportTest, TheDensestSoundFilesImportWhole)
{
    // Empty steps write the most for the bytes they take: 10,000 colour
    // steps, and frames nested a few deep.
    std::string text = "<A><FRAME Name=\"dense\"><COMPONENTFRAME>";
    for (int i = 0; i < 10000; ++i)
        text += "<VisualTransformation/>";
    text += "</COMPONENTFRAME></FRAME>" + nested_camera_frames("nested", 8, 1000).substr(3);
    ASSERT_TRUE(import(write("dense.xml", text)));
    EXPECT_EQ(option("animations/dense/componentframe_0/visualtransform_9999", "interpmode"), "linear");
    EXPECT_EQ(option("animations/nested/cameraframe_7/camera_999", "interpmode"), "linear");
    EXPECT_EQ(option("animations/nested/cameraframe_0/camera_999", "interpmode"), "linear");
}

TEST_F(AnimationImportTest, EachElementIsVisitedAboutOnceHoweverDeepTheFramesNest)
{
    // Frames whose steps lie below many frames: searched again below each
    // frame they lie in, the steps would be visited once per frame.
    std::string frames = "<A>";
    for (int i = 0; i < 40; ++i)
        frames += "<FRAME Name=\"f" + std::to_string(i) + "\"><COMPONENTFRAME Target=\"t\">";
    for (int i = 0; i < 2000; ++i)
        frames += "<Translation Time=\"1\"/>";
    for (int i = 0; i < 40; ++i)
        frames += "</COMPONENTFRAME></FRAME>";
    frames += "</A>";
    struct Case {
        const char *name;
        std::string text;
        size_t elements; // counted by hand
    } const cases[] = {
        {"cameras.xml", nested_camera_frames("deep", 60, 3000), 1 + 1 + 60 + 3000},
        {"frames.xml", frames, 1 + 40 * 2 + 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager->TC_Open_Segment_By_Key(model);
        manager->TC_Flush_Contents(".", "everything");
        manager->TC_Close_Segment();
        AnimationImporter importer{EString(write(c.name, c.text).c_str())};
        importer.ImportAnimationsXml(model);
        EXPECT_EQ(importer.ElementCount(), c.elements);
        EXPECT_LE(importer.ElementVisits(), 2 * c.elements);
        EXPECT_GT(importer.ElementVisits(), 0u);
    }
    AnimationImporter missing{EString((::testing::TempDir() + "/animation_import_test_none.xml").c_str())};
    EXPECT_FALSE(missing.ImportAnimationsXml(model));
    EXPECT_EQ(missing.ElementCount(), 0u);
    EXPECT_EQ(missing.ElementVisits(), 0u);
}

TEST_F(AnimationImportTest, OpeningWithAnAnimationFileImportsIntoTheViewsModel)
{
    ASSERT_NE(Hooks().importAnimations, nullptr);
    std::string path = write("spin.xml", kSpin);
    EXPECT_TRUE(Hooks().importAnimations(view, EString(path.c_str())));
    const TC_Key own = model;
    model = document->GetModel()->GetModelKey();
    // The sample's configurations carry no "config name": the frame goes
    // below the model itself.
    EXPECT_EQ(option("animations/spin", "playbacktime"), "2,5");
    manager->TC_Open_Segment_By_Key(model);
    manager->TC_Delete_Segment("animations");
    manager->TC_Close_Segment();
    model = own;
    EXPECT_FALSE(Hooks().importAnimations(view, EString("/no/such/animation.xml")));
    EXPECT_FALSE(Hooks().importAnimations(nullptr, EString(path.c_str())));
}

TEST_F(AnimationImportTest, TheAddInAnswersWhetherTheFileWasImported)
{
    std::string const hostile = write("hostile.xml", nested_camera_frames("spin", 250, 4000));
    struct Case {
        std::string path;
        bool imported;
    };
    const Case cases[] = {
        {write("spin.xml", kSpin), true},
        {hostile, false},
        {write("not.xml", "this is not markup"), false},
        {::testing::TempDir() + "/animation_import_test_missing.xml", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addin->ImportFile(context, EString(c.path.c_str())), c.imported) << c.path;
    frame->SetCurrentView(nullptr);
    EXPECT_FALSE(addin->ImportFile(context, EString(cases[0].path.c_str()))) << "no view";
    frame->SetCurrentView(view);
}

TEST_F(AnimationImportTest, TheAddInNeverWaitsOnAnAnimationFileThatIsAFifo)
{
    std::string const fifo = ::testing::TempDir() + "/animation_import_test_fifo.xml";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // A writer that comes only after half a minute ends a read that waits
    // for one, so that the test fails rather than hangs.
    std::atomic<bool> done{false};
    auto const started = std::chrono::steady_clock::now();
    std::thread rescuer([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() < started + std::chrono::seconds(30))
                continue;
            int const fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
    });
    size_t const said = context->GetMessageSink()->Messages().size();
    EXPECT_FALSE(addin->ImportFile(context, EString(fifo.c_str())));
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    done = true;
    rescuer.join();
    EXPECT_LT(seconds, 10.0) << "the import waited on the FIFO";
    auto const &messages = context->GetMessageSink()->Messages();
    ASSERT_GT(messages.size(), said);
    EXPECT_EQ(messages.back().text, fifo + ": is not a regular file");
    std::remove(fifo.c_str());
}

} // namespace
