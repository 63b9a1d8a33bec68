// Tests of the model, its triangle counts and the layer database.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "graphics/modelview/HBaseModel.h"
#include "graphics/modelview/HBaseView.h"
#include "graphics/modelview/HDB.h"
#include "graphics/modelview/HIOManager.h"
#include "graphics/modelview/HModelInfo.h"
#include "graphics/modelview/HSharedKey.h"

namespace {

std::string temp_file(char const *name)
{
    // The prefix keeps these files apart from those of other tests, which may share gtest's
    // temporary directory.
    return ::testing::TempDir() + "hbasemodel_" + name;
}

/* A reader and writer that records what it was asked and answers a set
 * result. */
class RecordingHandler : public HInputHandler, public HOutputHandler {
public:
    void RegisterInputHandlerTypes() override {}
    int GetInputStyle() override { return 0; }
    HFileInputResult FileInputByKey(char const *file, TC_Key key, HInputHandlerOptions *) override
    {
        files.push_back(file);
        keys.push_back(key);
        return input_result;
    }
    char const *GetInputTypesString() override { return "rec"; }
    void RegisterOutputHandlerTypes() override {}
    HFileOutputResult FileOutputByKey(char const *file, TC_Key key, HOutputHandlerOptions *) override
    {
        files.push_back(file);
        keys.push_back(key);
        return output_result;
    }
    char const *GetOutputTypesString() override { return "rec"; }
    int GetOutputStyle() override { return 0; }

    // Reading and writing append to the same two lists, so an entry's index is its place among all
    // calls, whichever direction they went. files and keys grow together: files[i] and keys[i]
    // belong to one call.
    std::vector<std::string> files;
    std::vector<TC_Key> keys;
    HFileInputResult input_result = InputOK;
    HFileOutputResult output_result = OutputOK;
};

// Fixture that gives a test an empty segment database and a model count of zero, which the tests
// that spell out segment names such as "model_0" depend on.
class HBaseModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        // The count is a static that outlives the models, so without this line the numbers in the
        // segment names would depend on which tests ran before.
        HBaseModel::m_ModelCount = 0;
    }
    void TearDown() override
    {
        // SetHIOManager hands back the former manager and gives up its ownership, so the result
        // has to be deleted here. If the test never made a manager, the pointer may be null, which
        // delete accepts.
        delete HDB::SetHIOManager(nullptr);
        TC_Reset_System();
    }
};

TEST_F(HBaseModelTest, ModelsMadeInTurnNumberBothOfTheirSegments)
{
    HBaseModel first;
    HBaseModel second;
    // Creating a segment under a path that exists answers the existing key, so equal keys prove
    // both the name and the place in the include library.
    EXPECT_EQ(first.GetModelKey(), TC_KCreate_Segment("?Include Library/model_0"));
    EXPECT_EQ(first.GetModelIncludeKey(), TC_KCreate_Segment("?Include Library/model_0_include"));
    EXPECT_EQ(second.GetModelKey(), TC_KCreate_Segment("?Include Library/model_1"));
    EXPECT_EQ(second.GetModelIncludeKey(), TC_KCreate_Segment("?Include Library/model_1_include"));
    EXPECT_EQ(first.GetRootKey(), first.GetModelKey());
    EXPECT_TRUE(first.GetFileLoadComplete());
    EXPECT_FALSE(first.GetFirstFitComplete());
    EXPECT_EQ(first.GetDataCycles(), 30);
    EXPECT_EQ(first.GetBBoxKey(), 0);
    EXPECT_EQ(HBaseModel::m_ModelCount, 2u);
}

TEST_F(HBaseModelTest, DestructorDeletesTheModelAndWhatItIncludes)
{
    // The keys are declared outside the block because they are looked up after the model's
    // destructor has run at its end.
    TC_Key model_key, include_key, included;
    {
        HBaseModel model;
        model_key = model.GetModelKey();
        include_key = model.GetModelIncludeKey();
        included = TC_KCreate_Segment("?Include Library/part");
        TC_Open_Segment_By_Key(model_key);
        // The model holds just a reference to this segment, which lives beside it in the library.
        // The destructor has to follow the reference and delete the segment itself.
        TC_Include_Segment("?Include Library/part");
        TC_Close_Segment();
    }
    // A deleted segment's key reports the status "invalid". Looking the segments up by path with
    // TC_KCreate_Segment would not do here, since that would make them anew.
    for (TC_Key key : {model_key, include_key, included}) {
        char status[64] = {};
        TC_Show_Key_Status(key, status);
        EXPECT_STREQ(status, "invalid") << key;
    }
}

TEST_F(HBaseModelTest, FlushEmptiesTheModelAndDeletesWhatItIncludesByUserKeys)
{
    HBaseModel model;
    TC_Key plain = TC_KCreate_Segment("?Include Library/plain");
    TC_Key numbered = TC_KCreate_Segment("?Include Library/numbered");
    // From here the segment is known by the user key 42, and the include below is renumbered to
    // 43. Flush therefore meets user keys both for the reference and for its target, next to the
    // plain include that has neither.
    TC_Renumber_Key(numbered, 42, "global");
    TC_Open_Segment_By_Key(model.GetModelKey());
    TC_Include_Segment("?Include Library/plain");
    TC_Key include = TC_KInclude_Segment_By_Key(42);
    TC_Renumber_Key(include, 43, "local");
    float const polygon[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    TC_KInsert_Polygon(3, polygon);
    TC_Close_Segment();
    TC_Open_Segment_By_Key(model.GetModelIncludeKey());
    // An empty subsegment gives the model's include segment something to lose, so the later count
    // of zero there shows that Flush emptied it.
    TC_Open_Segment("kept below");
    TC_Close_Segment();
    TC_Close_Segment();

    model.Flush();
    char status[64] = {};
    TC_Show_Key_Status(plain, status);
    EXPECT_STREQ(status, "invalid");
    TC_Show_Key_Status(42, status);
    EXPECT_STREQ(status, "invalid") << "the segment known by user key 42 is gone";
    // Opening by the old key also shows that the model segment itself outlives Flush; its contents
    // go, not the segment. The same holds for the include segment below.
    TC_Open_Segment_By_Key(model.GetModelKey());
    EXPECT_EQ(TC_Show_Existence("everything"), 0);
    TC_Close_Segment();
    TC_Open_Segment_By_Key(model.GetModelIncludeKey());
    EXPECT_EQ(TC_Show_Existence("everything"), 0);
    TC_Close_Segment();
    // A new model starts with the load marked complete, so this false is Flush's doing. The
    // first-fit flag was false from the start and merely has to stay so.
    EXPECT_FALSE(model.GetFileLoadComplete());
    EXPECT_FALSE(model.GetFirstFitComplete());
}

TEST_F(HBaseModelTest, FileNamesChooseTheHandlerByExtension)
{
    HBaseModel model;
    RecordingHandler handler;
    HIOManager *io = HDB::GetHIOManager();
    // Registering answers the handler that was there before. Both former handlers are kept so that
    // they can be put back at the end of the test.
    HInputHandler *tmf_in = io->RegisterInputHandler("tmf", &handler);
    HOutputHandler *tmf_out = io->RegisterOutputHandler("tmf", &handler);
    io->RegisterInputHandler("rec", &handler);

    // A name ending in "." has no extension and goes to the metafile handler.
    EXPECT_EQ(model.Read("dir/scene."), InputOK);
    EXPECT_EQ(model.Write("dir/scene."), OutputOK);
    // Extensions are lower-cased before the look-up.
    EXPECT_EQ(model.Read("dir/scene.REC"), InputOK);
    // Three calls have reached the handler by now, in the order read, write, read. The recorded
    // name keeps its capitals: lower-casing is for the look-up and does not touch the name passed
    // on.
    ASSERT_EQ(handler.files.size(), 3u);
    EXPECT_EQ(handler.files[0], "dir/scene.");
    EXPECT_EQ(handler.files[1], "dir/scene.");
    EXPECT_EQ(handler.files[2], "dir/scene.REC");
    for (TC_Key key : handler.keys)
        EXPECT_EQ(key, model.GetModelKey());

    // Without "." the whole name is the extension, which names no handler.
    EXPECT_EQ(model.Read("noextension"), InputNotHandled);
    EXPECT_EQ(model.Write("noextension"), OutputNotHandled);
    // With the ending the name is HFILE_NAME_MAX + 5 characters long. The ending has a registered
    // handler, so the refusal below can come from the length and not from an unknown extension.
    std::string too_long(HFILE_NAME_MAX + 1, 'a');
    too_long += ".tmf";
    EXPECT_EQ(model.Read(nullptr), InputBadFileName);
    EXPECT_EQ(model.Read(too_long.c_str()), InputBadFileName);
    EXPECT_EQ(model.Write(nullptr), OutputBadFileName);
    EXPECT_EQ(model.Write(too_long.c_str()), OutputBadFileName);
    // The count is still three: neither the unknown extensions nor the refused names got as far as
    // the handler.
    EXPECT_EQ(handler.files.size(), 3u);

    // The recording handler lives on this test's stack while the manager lives until TearDown, so
    // its registrations have to be undone before the test returns.
    io->RegisterInputHandler("rec", nullptr);
    io->RegisterInputHandler("tmf", tmf_in);
    io->RegisterOutputHandler("tmf", tmf_out);
}

TEST_F(HBaseModelTest, AFailedReadStillCompletesTheLoadButNotTheFirstFit)
{
    HBaseModel model;
    RecordingHandler handler;
    // The handler's own result has to come back from Read unchanged, while the two flags are set
    // regardless of it.
    handler.input_result = InputFail;
    HInputHandler *former = HDB::GetHIOManager()->RegisterInputHandler("tmf", &handler);
    // The flag is raised first because a new model has it false; otherwise the check after the
    // read would pass even if Read never cleared it.
    model.SetFirstFitComplete(true);
    EXPECT_EQ(model.Read("scene.tmf"), InputFail);
    EXPECT_TRUE(model.GetFileLoadComplete());
    EXPECT_FALSE(model.GetFirstFitComplete());
    HDB::GetHIOManager()->RegisterInputHandler("tmf", former);
}

TEST_F(HBaseModelTest, GeometryKindTravelsAsTheModelsUserValue)
{
    HBaseModel model;
    RecordingHandler handler;
    HIOManager *io = HDB::GetHIOManager();
    io->RegisterOutputHandler("rec", &handler);
    io->RegisterInputHandler("rec", &handler);

    // Answers the user value on the model's segment, or -99 when none is set. The existence test
    // keeps the two cases apart, and the segment is closed again on either path.
    auto user_value = [&]() -> intptr_t {
        intptr_t value = -99;
        TC_Open_Segment_By_Key(model.GetModelKey());
        if (TC_Show_Existence("user value"))
            TC_Show_User_Value(&value);
        TC_Close_Segment();
        return value;
    };
    // No flag set: the user value is left alone.
    EXPECT_EQ(model.Write("a.rec"), OutputOK);
    EXPECT_EQ(user_value(), -99);
    // With both flags set the value written is 2, not the 3 that the reader below takes for vector
    // geometry, so the FEA flag wins over the vector flag.
    model.SetFEAGeometry(true);
    model.SetVectorGeometry(true);
    EXPECT_EQ(model.Write("a.rec"), OutputOK);
    EXPECT_EQ(user_value(), 2);

    HBaseModel reader;
    TC_Open_Segment_By_Key(reader.GetModelKey());
    // The recording handler loads nothing, so the value a file would have brought is put on the
    // segment by hand before Read looks at it.
    TC_Set_User_Value(3);
    TC_Close_Segment();
    EXPECT_EQ(reader.Read("a.rec"), InputOK);
    EXPECT_TRUE(reader.IsVectorGeometry());
    EXPECT_FALSE(reader.IsFEAGeometry());
    EXPECT_FALSE(reader.IsBRepGeometry());

    io->RegisterOutputHandler("rec", nullptr);
    io->RegisterInputHandler("rec", nullptr);
}

TEST_F(HBaseModelTest, CleanIncludesKeepsOnlyModelSegmentsInTheLibrary)
{
    HBaseModel model;
    RecordingHandler handler;
    HIOManager *io = HDB::GetHIOManager();
    io->RegisterInputHandler("rec", &handler);
    TC_Key stray = TC_KCreate_Segment("?Include Library/stray");
    // The third argument asks for the library to be tidied after the read. The stray segment was
    // made before it and belongs to no model.
    EXPECT_EQ(model.Read("a.rec", nullptr, true), InputOK);
    char path[1024] = {};
    // The path is asked through the key from before the read. That it still answers, with the new
    // place, shows that the segment was moved under the model's include segment and not copied or
    // deleted.
    TC_Show_Segment(stray, path);
    char include_path[1024] = {};
    TC_Show_Segment(model.GetModelIncludeKey(), include_path);
    EXPECT_EQ(std::string(path), std::string(include_path) + "/stray");
    io->RegisterInputHandler("rec", nullptr);
}

TEST_F(HBaseModelTest, WritingTsfWithoutAViewUsesATemporaryToolkit)
{
    HBaseModel model;
    model.Init();
    TC_Open_Segment_By_Key(model.GetModelKey());
    float const points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 2, 0};
    TC_KInsert_Polygon(5, points);
    TC_Close_Segment();
    std::string file = temp_file("no_view.tsf");
    // A file left by an earlier run could otherwise be read back below and hide a write that
    // produced nothing.
    std::remove(file.c_str());
    EXPECT_EQ(model.Write(file.c_str()), OutputOK);

    // Read back through the stream reader into a second model.
    HBaseModel copy;
    // The stream reader is called directly, so this half of the test does not depend on the
    // model's choice of a handler by extension.
    HIOUtilityTSF reader;
    EXPECT_EQ(reader.FileInputByKey(file.c_str(), copy.GetModelKey(), nullptr), InputOK);
    // The pentagon has five corners and so 5 - 2 = 3 triangles; a total of 3 shows that its
    // geometry came through the file.
    EXPECT_EQ(copy.GetHModelInfo()->GetTotalTriangles(), 3);
}

class HModelInfoTest : public HBaseModelTest {};

TEST_F(HModelInfoTest, CountsMeshesPolygonsAndShellsThroughTheTree)
{
    float mesh[3 * 4 * 3] = {};
    // Lays out 3 rows of 4 points in the plane z = 0. Point 6, for example, gets x = 6 % 4 = 2 and
    // y = 6 / 4 = 1.
    for (int i = 0; i < 12; ++i) {
        mesh[3 * i] = float(i % 4);
        mesh[3 * i + 1] = float(i / 4);
    }
    float const polygon[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 2, 0};
    float const square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // A face list holds the number of corners and then their indices, so one square takes five
    // entries, which is the length passed with it.
    int32_t const faces[] = {4, 0, 1, 2, 3};

    struct Case {
        char const *what;
        // A mesh of 3 by 4 points has 2 * 3 = 6 cells of two triangles, hence 12. The pentagon
        // gives 5 - 2 = 3 and the square 4 - 2 = 2. The tree adds them up to 17, with the polygon
        // in a subsegment and the shell behind an include.
        int expected;
    } const cases[] = {{"mesh", 12}, {"polygon", 3}, {"shell", 2}, {"tree", 12 + 3 + 2}};
    for (Case const &c : cases) {
        // The cases share the path "/counted", so without a reset the geometry of one case would
        // be counted in the next.
        TC_Reset_System();
        if (std::string(c.what) == "tree") {
            TC_Open_Segment("/library/part");
            TC_Insert_Shell(4, square, 5, faces);
            TC_Close_Segment();
        }
        TC_Key root = TC_KCreate_Segment("/counted");
        TC_Open_Segment_By_Key(root);
        std::string what = c.what;
        if (what == "mesh")
            TC_KInsert_Mesh(3, 4, mesh);
        if (what == "polygon")
            TC_KInsert_Polygon(5, polygon);
        if (what == "shell")
            TC_Insert_Shell(4, square, 5, faces);
        if (what == "tree") {
            TC_KInsert_Mesh(3, 4, mesh);
            TC_Open_Segment("sub");
            TC_KInsert_Polygon(5, polygon);
            TC_Close_Segment();
            TC_Include_Segment("/library/part");
        }
        TC_Close_Segment();
        HModelInfo info(root);
        EXPECT_EQ(info.GetTotalTriangles(), c.expected) << c.what;
        // A second count has to start from zero: if the total from the constructor were kept, the
        // mesh would now give 24. The limit 0 means no limit.
        info.ComputeModelInfo(0, 0);
        EXPECT_EQ(info.GetTotalTriangles(), c.expected) << c.what << " counted again";
    }
}

TEST_F(HModelInfoTest, ALimitStopsOnlyAfterTheItemThatReachesIt)
{
    float mesh[3 * 4 * 3] = {};
    for (int i = 0; i < 12; ++i) {
        mesh[3 * i] = float(i % 4);
        mesh[3 * i + 1] = float(i / 4);
    }
    float const polygon[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 2, 0};
    // Three polygons of three triangles each: the order of the search
    // does not matter.
    TC_Key polygons = TC_KCreate_Segment("/polygons");
    TC_Open_Segment_By_Key(polygons);
    for (int i = 0; i < 3; ++i)
        TC_KInsert_Polygon(5, polygon);
    TC_Close_Segment();
    TC_Key one_mesh = TC_KCreate_Segment("/mesh");
    TC_Open_Segment_By_Key(one_mesh);
    TC_KInsert_Mesh(3, 4, mesh);
    TC_Close_Segment();

    struct Case {
        TC_Key key;
        // The limit is compared after a whole item is added. With limit 4 the total goes 3, then
        // 6, and stops there; with limit 7 it goes 3, 6, 9. The mesh is one item, so even limit 1
        // yields all 12.
        int limit, expected;
    } const cases[] = {{polygons, 0, 9}, {polygons, 3, 3}, {polygons, 4, 6}, {polygons, 6, 6},
                       {polygons, 7, 9}, {polygons, 100, 9}, {one_mesh, 1, 12}};
    // Key 0 names no segment, so the total starts at 0. The same object then serves all cases,
    // which also checks that no total carries over.
    HModelInfo info(0);
    EXPECT_EQ(info.GetTotalTriangles(), 0);
    for (Case const &c : cases) {
        info.ComputeModelInfo(c.key, c.limit);
        EXPECT_EQ(info.GetTotalTriangles(), c.expected) << "limit " << c.limit;
    }
}

class HDBTest : public HBaseModelTest {};

TEST_F(HDBTest, InitTakesDriverTypeAndInstanceFromThePicture)
{
    char expansion[256] = {};
    TC_Show_Pathname_Expansion("?Picture", expansion);
    ASSERT_STRNE(expansion, "") << "start-up defines the picture";
    {
        // The block ends the life of both objects before the checks that the statics are null
        // again.
        HDB db;
        EXPECT_EQ(HDB::GetHDB(), &db);
        // A second object does not take the place of the first: GetHDB goes on answering db.
        HDB second;
        EXPECT_EQ(HDB::GetHDB(), &db);
        db.Init();
        ASSERT_NE(HDB::GetDriverType(), nullptr);
        ASSERT_NE(HDB::GetInstanceBase(), nullptr);
        EXPECT_STREQ(HDB::GetDriverType(), "opengl");
        EXPECT_STREQ(HDB::GetInstanceBase(), "window0");
        // Init uses the alias up, so expanding it a second time gives an empty string.
        char after[256] = {};
        TC_Show_Pathname_Expansion("?Picture", after);
        EXPECT_STREQ(after, "") << "the picture alias is gone";
    }
    EXPECT_EQ(HDB::GetHDB(), nullptr);
    EXPECT_EQ(HDB::GetDriverType(), nullptr);
    EXPECT_EQ(HDB::GetInstanceBase(), nullptr);
}

TEST_F(HDBTest, InitWithOnlyTheDriverTypeSetStillFindsTheInstance)
{
    HDB db;
    // A driver type set beforehand has to survive Init, while the instance is still taken from the
    // picture. The two values are therefore filled in independently.
    HDB::SetDriverType("sbx");
    db.Init();
    ASSERT_NE(HDB::GetInstanceBase(), nullptr);
    EXPECT_STREQ(HDB::GetInstanceBase(), "window0");
    EXPECT_STREQ(HDB::GetDriverType(), "sbx");
}

TEST_F(HDBTest, CountersRegistriesAndUniqueIncludes)
{
    uint32_t cookie = HDB::GetNextCookie();
    EXPECT_EQ(HDB::GetNextCookie(), cookie + 1);

    // The counter is read before the call because the call uses this number for the segment's name
    // and moves on, as the different second key shows.
    uint32_t n = HDB::include_counter;
    TC_Key key = HDB::GetUniqueIncludeKey();
    EXPECT_EQ(key, TC_KCreate_Segment(("?Include Library/hdb_" + std::to_string(n)).c_str()));
    EXPECT_NE(HDB::GetUniqueIncludeKey(), key);

    HIOManager *made = HDB::GetHIOManager();
    EXPECT_EQ(HIOManager::GetCurrentHIOManager(), made);
    auto *mine = new HIOManager();
    // Ownership changes hands both ways: HDB now holds mine, which TearDown deletes, and the
    // caller gets made back and has to delete it.
    EXPECT_EQ(HDB::SetHIOManager(mine), made);
    EXPECT_EQ(HDB::GetHIOManager(), mine);
    delete made;

    HDB::SetInstanceBase("one");
    // The second value replaces the first, and null afterwards clears it.
    HDB::SetInstanceBase("two");
    EXPECT_STREQ(HDB::GetInstanceBase(), "two");
    HDB::SetInstanceBase(nullptr);
    EXPECT_EQ(HDB::GetInstanceBase(), nullptr);
    HDB::IncrementInstanceCount();
    EXPECT_EQ(HDB::GetInstanceCount(), 1);
    HDB::DecrementInstanceCount();
    EXPECT_EQ(HDB::GetInstanceCount(), 0);
}

// Models, views and registries own what their pointers hold; a copy would
// free it twice.
static_assert(!std::is_copy_constructible_v<HBaseModel> && !std::is_copy_assignable_v<HBaseModel>);
static_assert(!std::is_copy_constructible_v<HBaseView> && !std::is_copy_assignable_v<HBaseView>);
static_assert(!std::is_copy_constructible_v<HIOManager> && !std::is_copy_assignable_v<HIOManager>);

/* Starts a record and fills its maps as the viewer does; no pointer to
 * them stays behind in the caller's frame. */
__attribute__((noinline)) void start_and_fill(HBaseView &view)
{
    view.StartSharedKey();
    HSharedKey *record = view.GetSharedKey();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_key_to_id, nullptr);
    EXPECT_EQ(record->m_id_to_key, nullptr);
    // The record takes over both maps from here; nothing in the test deletes them. They are
    // inverses of each other: key -5 leads to id 7 and id 7 back to key -5.
    record->m_key_to_id = new std::unordered_map<TC_Key, int64_t>{{-5, 7}};
    record->m_id_to_key = new std::unordered_map<int64_t, TC_Key>{{7, -5}};
}

TEST(HSharedKeyTest, StartingAgainDestroysTheFormerRecordAndItsMaps)
{
    HBaseView view;
    // A view has no record until StartSharedKey is called, so callers must be ready for null.
    EXPECT_EQ(view.GetSharedKey(), nullptr);
    start_and_fill(view);
    view.StartSharedKey();
    ASSERT_NE(view.GetSharedKey(), nullptr);
    // A null map shows that this is a fresh record and not the former one, whose map was filled.
    EXPECT_EQ(view.GetSharedKey()->m_key_to_id, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The former record and its maps are no longer reachable: they must
    // have been freed.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

} // namespace
