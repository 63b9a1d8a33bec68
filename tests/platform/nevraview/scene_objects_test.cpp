// The scene objects of a document: the part and the drawing of the
// fixture generator read as configurations, components, faces, edges,
// holes, sheets and views; the style manager; the coordinate converter's
// round trips; and picks whose selected items know their component, view,
// face or hole marker and carry points between their frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/EDbAttribute.h"
#include "graphics/manager/EDbUserOptions.h"
#include "graphics/modelview/HDB.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/layout_numbers.h"
#include "platform/nevraview/scene_objects.h"
#include "platform/nevraview/scene_support.h"
#include "platform/ui/ui.h"
#include "tests/graphics/manager/object/manager_fixture.h"
#include "tests/process_folder.h"
#include "tools/make_sample_tsf/sample_document.h"

namespace {

using B = sample_document::part_box;
using L = sample_document::views_layout;

// Writes fixture documents, opens them in a headless application and compares what the scene, its
// styles, its coordinate converter and its selectors report with the constants the fixtures were
// made from. Open draws a document before it is examined, and Aim puts the wanted geometry at
// window point (0, 0), where the picks are made. Several tests alter segments or their options
// directly and then have a scene, or a single face, read afterwards, so the order of altering and
// reading matters. Two tables check the reading of layout numbers and the search for a word in a
// name without any scene.
void ExpectNear(EGeoPoint const &a, EGeoPoint const &b, float tolerance, char const *what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The folder and its documents are shared by the whole suite, while each test gets its own
// graphics session and application. A test may therefore change an opened document freely, but
// must not write over the files.
class SceneObjectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Mesa would otherwise keep compiled shaders in a cache on disk; the variable has to be
        // set before the driver starts.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        platform::ui::select_backend(platform::ui::Backend::Headless);
        // One graphics database serves the process. It is made only when none exists yet and stays
        // in place after the suite, so that later tests can go on using it.
        static HDB *database = nullptr;
        if (!HDB::GetHDB()) {
            database = new HDB();
            database->Init();
        }
        folder_ = std::make_unique<ProcessFolder>("scene_objects");
        // Entering the folder comes before the writes, because the documents are written and later
        // opened by relative names.
        ASSERT_TRUE(folder_->entered());
        ASSERT_TRUE(sample_document::write_part("part.tsf"));
        ASSERT_TRUE(sample_document::write_views("views.tsf"));
        ASSERT_TRUE(sample_document::write("sample.tsf"));
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override
    {
        // The session supplies the graphics manager, so it is made and checked before the
        // application that works on it.
        session_ = std::make_unique<manager_test::ThreadSession>();
        ASSERT_NE(session_->manager(), nullptr);
        app_ = std::make_unique<EApplication>(nullptr);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the application, with its documents and views, goes while the
        // session it uses is still there.
        app_.reset();
        session_.reset();
    }

    /* Opens file into a view drawn by the OpenGL driver into an image. */
    EDocument *Open(char const *file)
    {
        // May return null, which the tests check first. The view is updated once here, so a test
        // starts from a document that has been drawn.
        EDocument *document = app_->OpenDocument(file, "opengl", 0);
        if (document)
            document->GetView()->Update();
        return document;
    }

    /* An orthographic camera of field x field looking along z at target
     * from the side of z (the part's top from +z; the drawing from -z, as
     * the drawing's default view). Picks aim at the window's centre, the
     * target. */
    void Aim(EDocument *document, EGeoPoint const &target, float field, float z)
    {
        // Position and target differ only in z, so the line of sight is parallel to the z axis and
        // the up vector (0, 1, 0) is square to it. A z equal to the target's would leave no
        // direction to look in.
        document->GetView()->SetCamera(HPoint(target.x, target.y, z), HPoint(target.x, target.y, target.z),
                                       HPoint(0, 1, 0), field, field, "orthographic");
        document->GetView()->Update();
    }

    /* The view's size in pixels. */
    void PixelSize(EDocument *document, float *w, float *h)
    {
        // Window coordinates run from -1 to 1, so (1, -1) is the lower right corner. Pixels count
        // from 0, which is why one is added: a corner at pixel (639, 479) means 640 by 480. The
        // same array serves as input and output.
        float corner[3] = {1, -1, 0};
        TC_Open_Segment_By_Key(document->GetView()->GetSceneKey());
        TC_Compute_Coordinates(".", "outer window", corner, "outer pixels", corner);
        TC_Close_Segment();
        *w = corner[0] + 1;
        *h = corner[1] + 1;
    }

    static inline std::unique_ptr<ProcessFolder> folder_;
    // Declared before the application, so that even without TearDown the members are destroyed in
    // the right order, application first.
    std::unique_ptr<manager_test::ThreadSession> session_;
    std::unique_ptr<EApplication> app_;
};

/* ---- what the scene reads ---- */

TEST_F(SceneObjectsTest, PartReadsConfigurationComponentsAndHole)
{
    EDocument *document = Open("part.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    ASSERT_NE(scene, nullptr);
    // The document keeps one scene and hands it out again, so pointers taken from it stay usable
    // across calls. Tests that need a second reading construct an EScnScene themselves.
    EXPECT_EQ(scene, document->Scene());
    EXPECT_EQ(scene->GetActiveType(), EScnScene::kModel);
    // A scene is either a model or a drawing; the side that does not apply is null, and callers
    // have to check it.
    EXPECT_EQ(scene->GetDrawing(), nullptr);
    ASSERT_NE(scene->GetModel(), nullptr);
    EScnConfig *config = scene->GetModel()->GetActiveConfig();
    ASSERT_NE(config, nullptr);
    // For a model the active segment is that of the configuration, the same one the document's own
    // search finds.
    EXPECT_EQ(scene->GetActiveSegment().GetID(), config->GetID());
    EXPECT_EQ(config->GetID(), document->GetModel()->FindConfigurationKey());
    EXPECT_TRUE(config->Has3DData());
    EXPECT_EQ(config->Get2DGeometry(), nullptr);

    ASSERT_NE(config->GetComponentTree(), nullptr);
    EScnComponentTree *tree = config->GetComponentTree();
    ASSERT_EQ(tree->GetComponentCount(), 1);
    EScnComponent *component = tree->GetComponents().front();
    EXPECT_EQ(component->GetName(), EString("assem1"));
    EXPECT_FALSE(component->IsSubAssem());
    EXPECT_TRUE(component->IsVisible());
    EXPECT_EQ(tree->FindComponentByID(component->GetID()), component);
    // The search covers components alone: the key of the configuration is valid, yet it finds
    // nothing.
    EXPECT_EQ(tree->FindComponentByID(config->GetID()), nullptr);
    ASSERT_EQ(component->GetIncludedBodies().size(), 1u);
    // The six sides of the box and the cylinder of its hole.
    EXPECT_EQ(component->GetFaces().size(), 7u);

    ASSERT_NE(config->GetExactGeo(), nullptr);
    ASSERT_EQ(config->GetExactGeo()->GetHoles().size(), 1u);
    EGeoHole const hole = config->GetExactGeo()->GetHoles().front().GetHole();
    // The axis runs from the top of the box at z 0.01 to the bottom at z -0.01, which gives the
    // depth of 0.02 checked on the cylinder face further down.
    ExpectNear(hole.GetAxisStart(), EGeoPoint(0.02f, 0, 0.01f), 1e-7f, "axis start");
    ExpectNear(hole.GetAxisEnd(), EGeoPoint(0.02f, 0, -0.01f), 1e-7f, "axis end");
    EXPECT_FLOAT_EQ(hole.GetDiameter(), 0.01f);

    // The component has to report the new state at once, without the scene being read again.
    component->SetVisible(false);
    EXPECT_FALSE(component->IsVisible());
    component->SetVisible(true);
    EXPECT_TRUE(component->IsVisible());
}

// The component tree of a document with comments lists the same
// components whether the comments' parts hold none (their "SheetReviews"
// is not walked segment by segment) or some, at any depth and in any case;
// a component below a body stays unlisted, as anywhere else.
TEST_F(SceneObjectsTest, ComponentsAmongCommentsAreListedAsAnywhereElse)
{
    struct Case {
        char const *what;
        std::vector<std::string> below; // paths below "SheetReviews"
        std::vector<std::string> components; // of them, the components
    } const cases[] = {
        {"comment parts alone", {"comment1-1/title", "comment1-1/description", "comment1-2/line_1", "comment1-2/icon"}, {}},
        {"a component in a comment", {"comment1-1/title", "comment1-1/subassem9"}, {"comment1-1/subassem9"}},
        {"deep and in capitals", {"comment1-1/a/b/c/SUBASSEMBLY"}, {"comment1-1/a/b/c/SUBASSEMBLY"}},
        {"a quoted name", {"comment1-1/`Odd Assem`"}, {"comment1-1/`Odd Assem`"}},
        {"below a body", {"comment1-1/body1/assem5"}, {}},
        {"nested components", {"comment1-1/assem6/assem7"}, {"comment1-1/assem6", "comment1-1/assem6/assem7"}},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        // Opened again for each case, so that segments made for one case do not turn up in the
        // listing of the next.
        EDocument *document = Open("part.tsf");
        ASSERT_NE(document, nullptr);
        ITolvarManager *manager = session_->manager();
        TC_Key const config = document->GetModel()->FindConfigurationKey();
        manager->TC_Open_Segment_By_Key(config);
        manager->TC_Open_Segment("sheet");
        // Opened only to learn its key and closed at once. "SheetReviews" below stays open
        // instead, because the paths of the case are created relative to it.
        TC_Key const assem1 = manager->TC_KOpen_Segment("assem1");
        manager->TC_Close_Segment();
        TC_Key const sheet_reviews = manager->TC_KOpen_Segment("SheetReviews");
        std::vector<TC_Key> expected{assem1};
        for (std::string const &path : c.below) {
            // Creating a path makes the segments on the way as well, but returns the key of the
            // last one only. Components further up the path are looked up in the second loop.
            TC_Key const key = manager->TC_KCreate_Segment(path.c_str());
            ASSERT_NE(key, -1) << path;
            for (std::string const &component : c.components)
                if (component == path)
                    expected.push_back(key);
        }
        // The components that lie above a created path.
        for (std::string const &component : c.components) {
            // Opens the reviews segment by its key whatever is open at the moment, then the
            // component below it; the two closes undo just these two opens. For
            // "comment1-1/assem6/assem7" this finds assem6, which was made only on the way to
            // assem7.
            manager->TC_Open_Segment_By_Key(sheet_reviews);
            TC_Key const key = manager->TC_KOpen_Segment(component.c_str());
            manager->TC_Close_Segment();
            manager->TC_Close_Segment();
            // A component that is itself the end of a created path was already added above and
            // must not be counted twice.
            if (std::find(expected.begin(), expected.end(), key) == expected.end())
                expected.push_back(key);
        }
        // Closes "SheetReviews", "sheet" and the configuration, in that order. One close too few
        // would leave a segment open for what follows.
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();

        // The scene is asked for only now, after the segments exist, so its tree is built with
        // them in place.
        EScnComponentTree *tree = document->Scene()->GetModel()->GetActiveConfig()->GetComponentTree();
        ASSERT_NE(tree, nullptr);
        std::vector<TC_Key> listed;
        // A copy of the top components, used as a stack. Taking one from the back and adding its
        // children reaches components at any depth without recursion.
        std::vector<EScnComponent *> pending = tree->GetComponents();
        while (!pending.empty()) {
            EScnComponent *component = pending.back();
            pending.pop_back();
            listed.push_back(component->GetID());
            pending.insert(pending.end(), component->GetChildren().begin(), component->GetChildren().end());
        }
        // The tree's count includes nested components, not just those at the top.
        EXPECT_EQ(tree->GetComponentCount(), static_cast<int>(listed.size()));
        // The walk and the creation produce different orders, and only the set of keys is
        // compared.
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        for (TC_Key key : expected)
            EXPECT_NE(tree->FindComponentByID(key), nullptr);
    }
}

// A configuration has 3D data where a shell or a mesh lies anywhere in
// its tree: in a component, in a comment's markup, or in the tree's own
// segment; a comment's lines alone are none.
TEST_F(SceneObjectsTest, GeometryAmongCommentsCountsAsAnywhereElse)
{
    struct Case {
        char const *what;
        bool keep_body;          // the component's box stays
        bool shell_in_comment;   // a comment's markup holds a shell
        bool shell_in_tree;      // the tree's own segment holds one
        bool has_3d;
    } const cases[] = {
        {"the box and a comment's line", true, false, false, true},
        {"a comment's shell alone", false, true, false, true},
        {"a comment's line alone", false, false, false, false},
        {"a shell in the tree's own segment", false, false, true, true},
    };
    // One triangle. The face list gives the number of corners first and then their indices, so the
    // three corners make a list of four integers.
    float const points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    int const faces[] = {3, 0, 1, 2};
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        EDocument *document = Open("part.tsf");
        ASSERT_NE(document, nullptr);
        ITolvarManager *manager = session_->manager();
        manager->TC_Open_Segment_By_Key(document->GetModel()->FindConfigurationKey());
        manager->TC_Open_Segment("sheet");
        // Without the box the component holds no shell, so in these cases only what is added below
        // can make the answer true.
        if (!c.keep_body)
            manager->TC_Delete_Segment("assem1/body0");
        // "sheet" is the open segment here, so the shell lands in the tree's own segment and not
        // in a component.
        if (c.shell_in_tree)
            manager->TC_Insert_Shell(3, points, 4, faces);
        // Every case gets a comment with a line, so the line cannot be what makes the cases
        // differ.
        manager->TC_Open_Segment("SheetReviews/comment1-1/line_1");
        manager->TC_Insert_Line(0, 0, 0, 1, 1, 0);
        manager->TC_Close_Segment();
        if (c.shell_in_comment) {
            manager->TC_Open_Segment("SheetReviews/comment1-2/filled");
            manager->TC_Insert_Shell(3, points, 4, faces);
            manager->TC_Close_Segment();
        }
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        // The first request for the scene comes after all changes, so the answer describes the
        // altered document.
        EXPECT_EQ(document->Scene()->GetModel()->GetActiveConfig()->Has3DData(), c.has_3d);
    }
}

TEST_F(SceneObjectsTest, FacesAndEdgesOfTheBox)
{
    EDocument *document = Open("part.tsf");
    ASSERT_NE(document, nullptr);
    EScnComponent *component = document->Scene()->GetModel()->GetActiveConfig()->GetComponentTree()->GetComponents()[0];
    // Kept in a local vector because the references below point into it; it must not be changed
    // while they are in use. The test relies on the fixture's order: 0 is the top, 2 the side
    // towards -y and 6 the hole's cylinder.
    std::vector<EScnFace> faces = component->GetFaces();
    ASSERT_EQ(faces.size(), 7u);

    // The top face: planar, normal +z, bounded by the outline and the
    // hole's opening.
    EScnFace const &top = faces[0];
    EXPECT_TRUE(top.IsPlanar());
    EGeoPlane plane;
    ASSERT_TRUE(top.GetPlane(plane));
    ExpectNear(plane.GetNormalVec(), EGeoPoint(0, 0, 1), 1e-6f, "top normal");
    // Only z is compared, since any point of the plane can serve as its origin.
    EXPECT_NEAR(plane.GetOrigin().z, B::z1, 1e-7f);
    EXPECT_FALSE(top.IsAHole());
    EGeoHole none;
    EXPECT_FALSE(top.GetAsHole(none));
    // Four edges of the outline, 0 to 3, followed by the hole's opening as edge 4.
    ASSERT_EQ(top.GetEdges().size(), 5u);
    EXPECT_GT(top.GetNumberOfPoints(), 0);
    // An index outside the range gives the origin instead of failing. As the origin is also a
    // possible point, callers have to check the index against the count themselves.
    ExpectNear(top.GetPoint(-1), EGeoPoint(0, 0, 0), 0, "before the points");
    ExpectNear(top.GetPoint(top.GetNumberOfPoints()), EGeoPoint(0, 0, 0), 0, "past the points");

    // Edge 0 runs along the top outline from (x0, y0) to (x1, y0).
    EScnFaceEdge const &front = top.GetEdges()[0];
    EGeoLine line;
    ASSERT_TRUE(front.GetAsLine(line));
    ExpectNear(line.GetStart(), EGeoPoint(B::x0, B::y0, B::z1), 1e-7f, "edge start");
    ExpectNear(line.GetEnd(), EGeoPoint(B::x1, B::y0, B::z1), 1e-7f, "edge end");
    EGeoCircle circle;
    EXPECT_FALSE(front.GetAsCircle(circle));
    EXPECT_FALSE(front.IsClosed());
    EXPECT_NEAR(front.Length(), 0.1f, 1e-6f);
    // The edge runs from x -0.05 to 0.05, so its length is 0.1 and its middle lies at x 0.
    ExpectNear(front.MidPoint(), EGeoPoint(0, B::y0, B::z1), 1e-6f, "mid point");
    // The point is off the edge in y and z. Its projection keeps x 0.01 and takes the other two
    // coordinates from the edge.
    ExpectNear(front.ClosestPointOnEdge(EGeoPoint(0.01f, -0.04f, 0.02f)), EGeoPoint(0.01f, B::y0, B::z1), 1e-6f,
               "closest point");
    // x 0.09 lies beyond the end at 0.05, so the answer is held at the end point and does not run
    // on along the line.
    ExpectNear(front.ClosestPointOnEdge(EGeoPoint(0.09f, 0, 0)), EGeoPoint(B::x1, B::y0, B::z1), 1e-6f,
               "closest point past the end");
    // The tangent has unit length and points from the edge's start to its end, here along +x.
    ExpectNear(front.GetTangentAtPoint(EGeoPoint(0, B::y0, B::z1)), EGeoPoint(1, 0, 0), 1e-6f, "tangent");

    // The hole's opening: a closed circular edge.
    EScnFaceEdge const &opening = top.GetEdges()[4];
    // An edge answers as a line or as a circle, not as both; the failed call here mirrors the
    // failed GetAsCircle on the straight edge.
    EXPECT_FALSE(opening.GetAsLine(line));
    ASSERT_TRUE(opening.GetAsCircle(circle));
    EXPECT_TRUE(opening.IsClosed());
    EXPECT_TRUE(circle.IsCompleteCircle());
    ExpectNear(circle.GetCenter(), EGeoPoint(B::hole_x, B::hole_y, B::z1), 1e-7f, "circle centre");
    EXPECT_FLOAT_EQ(circle.GetDiameter(), B::hole_diameter);
    // A polygon of 36 points inside the circle: a little short of pi d.
    EXPECT_NEAR(opening.Length(), 3.14159265f * B::hole_diameter, 0.001f);
    // Each chord is shorter than the arc it spans, so the sum has to stay below pi times 0.01,
    // about 0.0314. A length equal to or above it would mean that the points no longer lie on the
    // circle.
    EXPECT_LT(opening.Length(), 3.14159265f * B::hole_diameter);

    // The corner (x0, y0) of the top face lies on edges 0 and 3.
    std::vector<EScnFaceEdge> at = top.GetEdgesFromPoint(EGeoPoint(B::x0, B::y0, B::z1));
    ASSERT_EQ(at.size(), 2u);
    // The edges come in the order of the face's own list, so edge 0 is expected before edge 3.
    EXPECT_EQ(at[0].GetID(), top.GetEdges()[0].GetID());
    EXPECT_EQ(at[1].GetID(), top.GetEdges()[3].GetID());
    // The middle of the face lies on no edge, and the result is an empty list rather than the
    // nearest edge.
    EXPECT_TRUE(top.GetEdgesFromPoint(EGeoPoint(0, 0, B::z1)).empty());
    // Points keep their values through the file: the face's points on the
    // hole's rim lie on the rim's edge, the circle's points on the circle.
    int onRim = 0;
    for (int i = 0; i < top.GetNumberOfPoints(); ++i) {
        EGeoPoint const p = top.GetPoint(i);
        std::vector<EScnFaceEdge> const edges = top.GetEdgesFromPoint(p);
        EXPECT_FALSE(edges.empty()) << "point " << i;
        // A corner of the outline belongs to two edges, so only matches with the opening are
        // counted.
        for (EScnFaceEdge const &edge : edges)
            onRim += edge.GetID() == opening.GetID() ? 1 : 0;
    }
    // The closed edge repeats its first point at the end, while the face holds each rim point
    // once; hence one less.
    EXPECT_EQ(onRim, opening.GetNumberOfPoints() - 1);
    for (int i = 0; i < opening.GetNumberOfPoints(); ++i) {
        // The centre has the same z as the rim, so the length of the difference is the distance
        // within the plane, expected to be the radius of 0.005.
        float const r = opening.GetPoint(i).Subtract(EGeoPoint(B::hole_x, B::hole_y, B::z1)).Length();
        EXPECT_NEAR(r, B::hole_diameter / 2, 1e-7f) << "rim point " << i;
    }

    // The side towards -y shares edge 0 with the top face.
    EScnFace const &side = faces[2];
    ASSERT_TRUE(side.GetPlane(plane));
    ExpectNear(plane.GetNormalVec(), EGeoPoint(0, -1, 0), 1e-6f, "side normal");
    ASSERT_EQ(side.GetEdges().size(), 4u);
    // Two faces that share an edge each read it for themselves; comparing the two has to recognise
    // the same edge.
    EXPECT_TRUE(side.GetEdges()[0] == front);

    // The hole's cylinder.
    EScnFace const &cylinder = faces[6];
    // The cylinder is the counterpart of the top face: no plane, but a hole and a circle. The
    // plane and hole queries say so by their result, which has to be checked before the output is
    // used.
    EXPECT_FALSE(cylinder.IsPlanar());
    EXPECT_FALSE(cylinder.GetPlane(plane));
    EXPECT_TRUE(cylinder.IsAHole());
    EGeoHole hole;
    ASSERT_TRUE(cylinder.GetAsHole(hole));
    ExpectNear(hole.GetAxisStart(), EGeoPoint(B::hole_x, B::hole_y, B::z1), 1e-7f, "hole start");
    EXPECT_NEAR(hole.GetDepth(), 0.02f, 1e-7f);
    ASSERT_TRUE(cylinder.GetAsCircle(circle));
    EXPECT_FLOAT_EQ(circle.GetDiameter(), B::hole_diameter);
    // The openings at the top and at the bottom.
    EXPECT_EQ(cylinder.GetEdges().size(), 2u);
}

TEST_F(SceneObjectsTest, DrawingReadsSheetAndViews)
{
    EDocument *document = Open("views.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetActiveType(), EScnScene::kDrawing);
    EXPECT_EQ(scene->GetModel(), nullptr);
    ASSERT_NE(scene->GetDrawing(), nullptr);
    EScnSheet *sheet = scene->GetDrawing()->GetActiveSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetID(), document->GetView()->GetActiveSheetKey());
    EXPECT_EQ(scene->GetActiveSegment().GetID(), sheet->GetID());
    EXPECT_TRUE(sheet->IsMeasureAllowed());
    ASSERT_EQ(sheet->GetViews().size(), 2u);
    EScnView *view0 = sheet->GetViews()[0];
    EScnView *view1 = sheet->GetViews()[1];
    EXPECT_EQ(view0->GetName(), EString("view0"));
    EXPECT_EQ(view0->GetSheet(), sheet);
    // The first view is flat: it has 2D geometry but neither 3D data nor a component tree, so the
    // tree pointer is null and not an empty tree.
    EXPECT_FALSE(view0->Has3DData());
    EXPECT_EQ(view0->GetComponentTree(), nullptr);
    ASSERT_NE(view0->Get2DGeometry(), nullptr);
    EXPECT_TRUE(view1->Has3DData());
    ASSERT_NE(view1->GetComponentTree(), nullptr);
    ASSERT_EQ(view1->GetComponentTree()->GetComponentCount(), 1);
    // Its component includes the part's body from "shared".
    EScnComponent *included = view1->GetComponentTree()->GetComponents()[0];
    // The body belongs to the component only by inclusion, yet it is listed under its own name and
    // its faces are read just as in the part.
    ASSERT_EQ(included->GetIncludedBodies().size(), 1u);
    EXPECT_EQ(included->GetIncludedBodies()[0].GetSegmentName(), EString("body0"));
    EXPECT_EQ(included->GetFaces().size(), 7u);
    // The scene's search reaches components that lie inside the views of a drawing as well.
    EXPECT_EQ(scene->FindComponent(included->GetID()), included);
    EXPECT_FALSE(view0->IsBrokenView());
    // The 2D polylines keep their points: the circle's lie on the circle.
    std::vector<TC_Key> polylines;
    // The search works on the open segment, and its end and the close have to follow in this
    // order. The keys are gathered first, so the polylines are examined after the search is over.
    TC_Open_Segment_By_Key(view0->Get2DGeometry()->GetID());
    TC_Begin_Contents_Search(".", "polyline");
    char type[64];
    TC_Key key = -1;
    while (TC_Find_Contents(type, &key))
        polylines.push_back(key);
    TC_End_Contents_Search();
    TC_Close_Segment();
    ASSERT_EQ(polylines.size(), 2u);
    for (TC_Key polyline : polylines) {
        int32_t count = 0;
        // The count is asked for first, because the buffer for the points has to be large enough
        // before they are fetched.
        TC_Show_Polyline_Count(polyline, &count);
        ASSERT_TRUE(count == 33 || count == 17);
        // Three floats for each point, in the order x, y, z; z is not used below.
        std::vector<float> points(static_cast<size_t>(count) * 3);
        TC_Show_Polyline(polyline, &count, points.data());
        // The number of points tells the two shapes apart: 33 belong to the circle and 17 to the
        // arc. Both have the same radius.
        float const cx = count == 33 ? L::circle_x : L::arc_x;
        float const cy = count == 33 ? L::circle_y : L::arc_y;
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(std::hypot(points[3 * i] - cx, points[3 * i + 1] - cy), L::radius, 1e-6f) << i;
    }
    EXPECT_FALSE(view1->IsBrokenView());

    // A broken view and a sheet that forbids measuring, as the layout
    // marks them, on a scene read afresh.
    EDbUserOptions(view1->GetSegment()).Set(EString("brokenview=1"));
    EDbUserOptions(sheet->GetSegment()).Set(EString("measure=off"));
    EScnScene fresh(document);
    EScnSheet *again = fresh.GetDrawing()->GetActiveSheet();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->IsMeasureAllowed());
    // The first view was not marked, which shows that the option is read from each view and not
    // from the sheet.
    EXPECT_FALSE(again->GetViews()[0]->IsBrokenView());
    EXPECT_TRUE(again->GetViews()[1]->IsBrokenView());
}

TEST_F(SceneObjectsTest, VersionOneDocumentsStillRead)
{
    EDocument *document = Open("sample.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetActiveType(), EScnScene::kModel);
    EScnConfig *config = scene->GetModel()->GetActiveConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->Has3DData());
    // The tree exists but is empty, and the 3D data still counts. Code that walks components must
    // not take an empty tree to mean that there is nothing to show.
    EXPECT_EQ(config->GetComponentTree()->GetComponentCount(), 0);
    // Null here, unlike in the part: callers have to check before they ask for holes.
    EXPECT_EQ(config->GetExactGeo(), nullptr);
}

/* ---- styles ---- */

TEST_F(SceneObjectsTest, StyleManagerMakesFindsColoursAndDeletes)
{
    EDocument *document = Open("part.tsf");
    ASSERT_NE(document, nullptr);
    EScnStyleMgr *styles = document->Scene()->GetStyleMgr();
    ASSERT_NE(styles, nullptr);
    // A style needs a name; an empty one gives null and creates nothing.
    EXPECT_EQ(styles->CreateNewStyle(EString()), nullptr);
    EScnStyle *hover = styles->CreateNewStyle(EString("selectionhover"));
    ASSERT_NE(hover, nullptr);
    EScnStyle *other = styles->CreateNewStyle(EString("SelectionHover"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, hover) << "names compare exactly";
    // Asking for an existing name returns the same style, so callers can share a style by its name
    // without searching first.
    EXPECT_EQ(styles->CreateNewStyle(EString("selectionhover")), hover);
    EXPECT_EQ(styles->FindStyleByName(EString("selectionhover")), hover);
    EXPECT_EQ(styles->FindStyleByName(EString("nothing")), nullptr);
    EXPECT_NE(hover->GetSegment().GetID(), other->GetSegment().GetID());
    EXPECT_TRUE(hover->GetSegment().IsValid());

    hover->SetColor(EColor(255, 0, 0));
    hover->SetTextColor(EColor(0, 0, 255));
    EXPECT_EQ(hover->GetColor().GetRed(), 255);
    EXPECT_EQ(hover->GetTextColor().GetBlue(), 255);
    // The style's segment carries the colours that styled segments take.
    EString const colours = hover->GetSegment().Color().Get();
    // A position of 0 or more means found, a negative one not found. The text colour is checked in
    // the segment itself, as the style's getters alone would not show that it was written there.
    EXPECT_GE(colours.FindNoCase(EString("text")), 0) << colours.GetAsMBCS();
    EXPECT_FALSE(hover->AreColorsLocked());
    hover->LockColors(true);
    EXPECT_TRUE(hover->AreColorsLocked());
    // The lock lives in the segment's rendering options and has to disappear from them again when
    // it is released.
    EXPECT_GE(hover->GetSegment().RenderingOptions().Get().FindNoCase(EString("color")), 0);
    hover->LockColors(false);
    EXPECT_LT(hover->GetSegment().RenderingOptions().Get().FindNoCase(EString("color")), 0);

    // A face styled with it takes its colour; deleting the style frees its
    // segment and its name.
    EScnComponent *component = document->Scene()->GetModel()->GetActiveConfig()->GetComponentTree()->GetComponents()[0];
    EScnFace const face = component->GetFaces()[0];
    // Asks for the net colour, the one that applies to the face after styles and inheritance. The
    // start values of -1 would show a call that wrote nothing.
    auto faceRed = [&]() {
        char space[64] = {0};
        float rgb[3] = {-1, -1, -1};
        TC_Open_Segment_By_Key(face.GetID());
        TC_Show_One_Net_Color_By_Value("faces", space, rgb);
        TC_Close_Segment();
        return rgb[0];
    };
    float const own = faceRed();
    EXPECT_NEAR(own, 0.7f, 0.01f) << "the box's grey";
    other->SetColor(EColor(0, 255, 0));
    // Only the addresses matter: they identify two independent owners of styles on the same face.
    // The values are not read by the test.
    int owner1 = 0, owner2 = 0;
    component->SetFaceStyle(face, &owner1, hover);
    EXPECT_NEAR(faceRed(), 1.0f, 0.01f) << "the hover style's red";
    component->SetFaceStyle(face, &owner2, other);
    EXPECT_NEAR(faceRed(), 0.0f, 0.01f) << "the style set last shows";
    // Each owner keeps its own entry. The style hidden by a later one is still remembered and can
    // be asked for.
    EXPECT_EQ(component->GetFaceStyle(face, &owner1), hover);
    EXPECT_EQ(component->GetFaceStyle(face, &owner2), other);
    // Null takes away this owner's style only. The face falls back to the style of the first
    // owner, red goes from 0 to 1, and to its own grey once that one is removed too.
    component->SetFaceStyle(face, &owner2, nullptr);
    EXPECT_EQ(component->GetFaceStyle(face, &owner2), nullptr);
    EXPECT_NEAR(faceRed(), 1.0f, 0.01f) << "the other owner's style again";
    component->SetFaceStyle(face, &owner1, nullptr);
    EXPECT_NEAR(faceRed(), own, 0.01f) << "no style left";
    // A style on the whole component is held by owner as well; it is removed again before the
    // style itself is deleted.
    component->SetStyle(&owner1, hover);
    EXPECT_EQ(component->GetStyle(&owner1), hover);
    component->SetStyle(&owner1, nullptr);

    // The key is noted beforehand, since hover must not be used after DeleteStyle.
    TC_Key const segment = hover->GetSegment().GetID();
    EXPECT_TRUE(styles->DeleteStyle(hover));
    EXPECT_EQ(styles->FindStyleByName(EString("selectionhover")), nullptr);
    char status[64] = {0};
    TC_Show_Key_Status(segment, status);
    EXPECT_STREQ(status, "invalid");
    EXPECT_FALSE(styles->DeleteStyle(nullptr));
    // The refused null left the count alone; the style that remains is the one spelled with
    // capitals.
    EXPECT_EQ(styles->GetStyleCount(), 1);
    // A style can also delete itself, and the manager's count follows.
    other->Delete();
    EXPECT_EQ(styles->GetStyleCount(), 0);
}

/* ---- coordinates ---- */

TEST_F(SceneObjectsTest, ConversionsRoundTrip)
{
    EDocument *document = Open("views.tsf");
    ASSERT_NE(document, nullptr);
    Aim(document, EGeoPoint(0, 0, 0), 2, -10);
    EScnScene *scene = document->Scene();
    // A reference to the scene's converter, used again after the camera has moved at the end of
    // the test.
    EScnCoordinateConverter &conv = scene->GetCoordConv();
    float w = 0, h = 0;
    PixelSize(document, &w, &h);
    ASSERT_GT(w, 1);
    ASSERT_GT(h, 1);

    // The camera's target is the window's centre; a field of 2 fits the
    // shorter side of the window exactly.
    ExpectNear(conv.WorldToWindow(EGeoPoint(0, 0, 0)), EGeoPoint(0, 0, conv.WorldToWindow(EGeoPoint(0, 0, 0)).z),
               1e-5f, "centre");
    // Half the field, one world unit, reaches the edge on the shorter side. In a window of 800 by
    // 600, world (0, 1, 0) lands at 1 in y and world (1, 0, 0) at 600 / 800 = 0.75 in x.
    float const shorter = w < h ? w : h;
    EGeoPoint const right = conv.WorldToWindow(EGeoPoint(1, 0, 0));
    EGeoPoint const up = conv.WorldToWindow(EGeoPoint(0, 1, 0));
    EXPECT_NEAR(right.x, shorter / w, 1e-4f);
    EXPECT_NEAR(up.y, shorter / h, 1e-4f);

    struct Case {
        char const *name;
        EGeoPoint p;
    } const cases[] = {{"origin", {0, 0, 0}}, {"corner", {-0.9f, 0.7f, 0}}, {"deep", {0.3f, -0.2f, 1.5f}}};
    // Each point goes through a pair of opposite conversions and has to come back. The pairs that
    // start from world and pass through pixels get a wider tolerance, 1e-3 instead of 1e-4. The
    // third point lies off the drawing's plane, so a lost depth would show.
    for (Case const &c : cases) {
        ExpectNear(conv.WindowToWorld(conv.WorldToWindow(c.p)), c.p, 1e-4f, c.name);
        ExpectNear(conv.PixelToWorld(conv.WorldToPixel(c.p)), c.p, 1e-3f, c.name);
        ExpectNear(conv.ViewpointToWorld(conv.WorldToViewpoint(c.p)), c.p, 1e-4f, c.name);
        EGeoPoint const window = conv.WorldToWindow(c.p);
        ExpectNear(conv.PixelToWindow(conv.WindowToPixel(window)), window, 1e-4f, c.name);
        ExpectNear(conv.ViewpointToWindow(conv.WindowToViewpoint(window)), window, 1e-4f, c.name);
        ExpectNear(conv.PixelToViewpoint(conv.WorldToPixel(c.p)), conv.WorldToViewpoint(c.p), 1e-3f, c.name);
    }
    // Pixels count from the top left, y downwards.
    EGeoPoint const topLeft = conv.WindowToPixel(EGeoPoint(-1, 1, 0));
    EXPECT_NEAR(topLeft.x, 0, 1e-3f);
    EXPECT_NEAR(topLeft.y, 0, 1e-3f);
    EXPECT_GT(conv.WorldToPixel(EGeoPoint(0, -0.5f, 0)).y, conv.WorldToPixel(EGeoPoint(0, 0.5f, 0)).y);

    // Distances: a window size of 2 x 2 is the whole window in pixels.
    EGeoPoint const whole = conv.WindowToPixelDist(EGeoPoint(2, 2, 0));
    // The tolerance of just over one pixel admits both ways of counting, the span between the
    // outer pixels and their number.
    EXPECT_NEAR(whole.x, w - 1, 1.01f);
    EXPECT_NEAR(whole.y, h - 1, 1.01f);
    ExpectNear(conv.PixelToWindowDist(conv.WindowToPixelDist(EGeoPoint(0.3f, 0.1f, 0))), EGeoPoint(0.3f, 0.1f, 0),
               1e-4f, "distance");
    // A distance is measured in the window's own scale along y: 0.3 world units become 0.3 times
    // the factor checked above for the up direction.
    EXPECT_NEAR(conv.WorldToWindowDist(EGeoPoint(0, 0, 0), EGeoPoint(0, 0.3f, 0)), 0.3f * shorter / h, 1e-4f);

    // Lines and directions.
    EGeoLine const line = conv.WindowToWorld(conv.WorldToWindow(EGeoLine(EGeoPoint(0, 0, 0), EGeoPoint(0.5f, 0, 0))));
    ExpectNear(line.GetEnd(), EGeoPoint(0.5f, 0, 0), 1e-4f, "line end");
    // The converted direction keeps its scale and is not brought to length one: in a window of 600
    // by 800, (0, 1, 0) becomes (0, 0.75, 0).
    ExpectNear(conv.ConvertDir(EGeoPoint(0, 1, 0), "world", "outer window"), EGeoPoint(0, shorter / h, 0), 1e-4f,
               "direction");

    // A view's frame is its net matrix: view1 lies 0.5 to the right.
    EScnView *view1 = scene->GetDrawing()->GetActiveSheet()->GetViews()[1];
    EScnCoordinateConverter &local = view1->GetCoordConv();
    // The view's converter knows one more frame than the scene's, the view's own. Its origin
    // carries the offset of the view into the world.
    ExpectNear(local.ObjectToWorld(EGeoPoint(0, 0, 0)), EGeoPoint(L::view1_x, 0, 0), 1e-6f, "view origin");
    ExpectNear(local.ConvertPoint(EGeoPoint(0, 0, 0), "object", "outer window"),
               conv.WorldToWindow(EGeoPoint(L::view1_x, 0, 0)), 1e-5f, "object to window");
    ExpectNear(local.ConvertPoint(conv.WorldToWindow(EGeoPoint(L::view1_x, 0.25f, 0)), "outer window", "object"),
               EGeoPoint(0, 0.25f, 0), 1e-4f, "window to object");

    // The converter follows the camera.
    Aim(document, EGeoPoint(0, 0, 0), 4, -10);
    // Twice the field halves everything in the window. The converter was obtained before the
    // camera changed, so it cannot be working from stored camera values.
    EXPECT_NEAR(conv.WorldToWindow(EGeoPoint(0, 1, 0)).y, 0.5f * shorter / h, 1e-4f);
}

/* ---- selection ---- */

/* A selector that makes faces and edges below a component tree, the
 * polylines and markers of an exact geometry, or lines and polylines of
 * 2D geometry selectable, as the picking tools do. */
class TargetSelector : public EScnSelector {
public:
    TargetSelector(EScnScene *scene, EScnSegment *target, char const *selectability, bool show)
        : EScnSelector(scene, nullptr, EString("geometry")), mTarget(target), mSelectability(selectability),
          mShow(show)
    {
    }
    // Called in this class and not left to the base: once the base destructor runs, the Restore of
    // this class can no longer be reached. After an explicit SetdownSelection the call does
    // nothing more.
    ~TargetSelector() override { SetdownSelection(); }
    // Count the calls of Prepare and Restore, so that a test can check that they come in pairs.
    int prepared = 0, restored = 0;

protected:
    void Prepare() override
    {
        ++prepared;
        if (mShow)
            mTarget->GetSegment().Visibility().Set(EString("everything=on"));
        // Setting and lock belong together, and Restore takes away both. Leaving either behind
        // would change what the next selector finds.
        mTarget->GetSegment().Selectability().Set(EString(mSelectability));
        mTarget->GetSegment().RenderingOptions().SetOneAttributeLock(EString("selectability"));
    }
    void Restore() override
    {
        // Undoes Prepare. The selectability is unset and not written back, which suits targets
        // that have no value of their own. Visibility goes to off, so mShow is meant for targets
        // that are hidden outside a pick, such as the exact geometry.
        ++restored;
        if (mShow)
            mTarget->GetSegment().Visibility().Set(EString("everything=off"));
        mTarget->GetSegment().Selectability().UnSet();
        mTarget->GetSegment().RenderingOptions().UnSetOneAttributeLock(EString("selectability"));
    }

private:
    // Not owned. The target belongs to the scene, which has to outlive the selector because
    // Restore still writes to the target's segment.
    EScnSegment *mTarget;
    // The pointer is kept, not the text, so the string has to live as long as the selector; the
    // tests pass literals.
    char const *mSelectability;
    bool mShow;
};

TEST_F(SceneObjectsTest, PickedFaceKnowsItsComponentAndFrames)
{
    EDocument *document = Open("part.tsf");
    ASSERT_NE(document, nullptr);
    // The component moved by (0.1, 0, 0) before the scene is read.
    EScnScene *scene = document->Scene();
    EScnConfig *config = scene->GetModel()->GetActiveConfig();
    EScnComponent *component = config->GetComponentTree()->GetComponents()[0];
    // The matrix is written to the segment of a component the scene already holds, and the
    // component reports the new translation without another reading.
    component->GetSegment().Transform().Translate(EGeoPoint(0.1f, 0, 0));
    EXPECT_NEAR(component->GetComponentTransform().GetTranslation().x, 0.1f, 1e-7f);

    // A point of the top face, left of the hole: object (-0.02, 0.01, top),
    // world 0.1 further right.
    EGeoPoint const object(-0.02f, 0.01f, B::z1);
    EGeoPoint const world(0.08f, 0.01f, B::z1);
    Aim(document, world, 0.2f, 10);
    EGeoPoint const window = scene->GetCoordConv().WorldToWindow(world);
    ExpectNear(window, EGeoPoint(0, 0, window.z), 1e-5f, "aimed");

    TargetSelector selector(scene, config->GetComponentTree(), "faces=on", false);
    // The set-up calls Prepare once and fixes the point; the hits are then fetched one by one with
    // FindNextSelection.
    selector.SetupSelectionForPoint(window);
    EXPECT_EQ(selector.prepared, 1);
    ASSERT_TRUE(selector.FindNextSelection());
    EScnSelectedItem *item = selector.GetCurrentSelection();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetScene(), scene);
    EXPECT_EQ(item->GetComponent(), component);
    EXPECT_EQ(item->GetConfig(), config);
    // In a model there is neither view nor sheet, so both are null. Which of the item's pointers
    // are set depends on the kind of document and on what was hit.
    EXPECT_EQ(item->GetView(), nullptr);
    EXPECT_EQ(item->GetSheet(), nullptr);
    EXPECT_EQ(item->GetHoleMarker(), nullptr);
    ASSERT_NE(item->GetFace(), nullptr);
    EGeoPlane plane;
    ASSERT_TRUE(item->GetFace()->GetPlane(plane));
    ExpectNear(plane.GetNormalVec(), EGeoPoint(0, 0, 1), 1e-6f, "picked face");

    // The hit's window point is the window's centre, where the camera aims.
    EGeoPoint const hit = item->GetDbSelectedItem()->GetClosestWindowPoint();
    // A pick has a certain reach around its point, so the hit is compared more loosely than
    // converted points are.
    EXPECT_NEAR(hit.x, 0, 0.02f);
    EXPECT_NEAR(hit.y, 0, 0.02f);
    // The component's matrix is undone: world x 0.08 less the 0.1 of the move gives object x
    // -0.02.
    ExpectNear(item->WorldToObject(world), object, 1e-6f, "world to object");
    ExpectNear(item->ObjectToWorld(object), world, 1e-6f, "object to world");
    // The face's segment has no matrix of its own: local is object here.
    ExpectNear(item->LocalToObject(object), object, 1e-6f, "local to object");
    ExpectNear(item->ObjectToLocal(object), object, 1e-6f, "object to local");
    ExpectNear(item->LocalToWorld(object), world, 1e-6f, "local to world");
    ExpectNear(item->WorldToLocal(world), object, 1e-6f, "world to local");
    EXPECT_NEAR(item->GetObjectToWorldMatrix().GetTranslation().x, 0.1f, 1e-7f);
    EXPECT_NEAR(item->GetLocalToWorldMatrix().GetTranslation().x, 0.1f, 1e-7f);

    // A copy keeps everything.
    EScnSelectedItem const copy(*item);
    EXPECT_EQ(copy.GetComponent(), component);
    ASSERT_NE(copy.GetFace(), nullptr);
    EXPECT_EQ(copy.GetFace()->GetID(), item->GetFace()->GetID());
    // The copy has to carry the underlying selected entity too, not only the component and the
    // face found from it.
    EXPECT_EQ(copy.GetDbSelectedItem()->GetSelectedEntity()->GetID(),
              item->GetDbSelectedItem()->GetSelectedEntity()->GetID());
    selector.SetdownSelection();
    EXPECT_EQ(selector.restored, 1);
    // A second call finds nothing to undo. The selector's destructor makes yet another one, so
    // Restore must not run twice.
    selector.SetdownSelection();
    EXPECT_EQ(selector.restored, 1) << "one restore per prepare";
}

TEST_F(SceneObjectsTest, PickedHoleMarkerAndNothingElse)
{
    EDocument *document = Open("part.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    EScnConfig *config = scene->GetModel()->GetActiveConfig();
    EScnExactGeo *exact = config->GetExactGeo();
    ASSERT_NE(exact, nullptr);
    EXPECT_FALSE(exact->IsPreparedForMeasurement());
    // The exact geometry remembers that it has been prepared, which is what the query before and
    // after this call shows.
    exact->PrepareForMeasurement(true);
    EXPECT_TRUE(exact->IsPreparedForMeasurement());

    // On the hole's rim only the exact geometry is selectable.
    EGeoPoint const rim(B::hole_x + B::hole_diameter / 2, B::hole_y, B::z1);
    Aim(document, rim, 0.2f, 10);
    EGeoPoint const window = scene->GetCoordConv().WorldToWindow(rim);
    {
        // The selector lives in a block of its own. Its destructor hides the exact geometry again,
        // and the visibility check after the block depends on that.
        TargetSelector selector(scene, exact, "everything=off,polylines=!,markers=!", true);
        selector.SetupSelectionForPoint(window);
        ASSERT_TRUE(selector.FindNextSelection());
        EScnSelectedItem *item = selector.GetCurrentSelection();
        ASSERT_NE(item->GetHoleMarker(), nullptr);
        EXPECT_EQ(item->GetHoleMarker()->GetID(), exact->GetHoles()[0].GetID());
        EXPECT_FLOAT_EQ(item->GetHoleMarker()->GetHole().GetDiameter(), B::hole_diameter);
        // The exact geometry belongs to the configuration and not to a component, so a hole marker
        // comes without component and face but with its configuration.
        EXPECT_EQ(item->GetComponent(), nullptr);
        EXPECT_EQ(item->GetConfig(), config);
        EXPECT_EQ(item->GetFace(), nullptr);
    }
    // Set down, the exact geometry is hidden again and nothing is found.
    EXPECT_LT(exact->GetSegment().Visibility().Get().Find(EString("on")), 0);
    // The same target and the same point, with nothing selectable: the search fails, and there is
    // no current item that could be left over from an earlier hit.
    TargetSelector nothing(scene, exact, "everything=off", false);
    nothing.SetupSelectionForPoint(window);
    EXPECT_FALSE(nothing.FindNextSelection());
    EXPECT_EQ(nothing.GetCurrentSelection(), nullptr);
}

TEST_F(SceneObjectsTest, Picked2DItemKnowsItsViewAndLocalFrame)
{
    EDocument *document = Open("views.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    EScnSheet *sheet = scene->GetDrawing()->GetActiveSheet();
    EScnView *view1 = sheet->GetViews()[1];

    // The line of view1 at local x = 0 lies at world x = 0.5.
    Aim(document, EGeoPoint(L::view1_x, 0.2f, 0), 2, -10);
    EGeoPoint const window = scene->GetCoordConv().WorldToWindow(EGeoPoint(L::view1_x, 0.2f, 0));
    // The target is the second view's geometry alone, and "polylines" has to take in plain lines
    // too: the entity found below is a line.
    TargetSelector selector(scene, view1->Get2DGeometry(), "everything=off,polylines=on", false);
    selector.SetupSelectionForPoint(window);
    ASSERT_TRUE(selector.FindNextSelection());
    EScnSelectedItem *item = selector.GetCurrentSelection();
    EXPECT_EQ(item->GetView(), view1);
    EXPECT_EQ(item->GetSheet(), sheet);
    EXPECT_EQ(item->GetComponent(), nullptr);
    EXPECT_EQ(item->GetFace(), nullptr);
    EXPECT_EQ(item->GetDbSelectedItem()->GetSelectedEntity()->GetType(), EDbEntity::LineType);
    // The view's offset of 0.5 in x is added on the way to the world and taken off on the way
    // back.
    ExpectNear(item->LocalToWorld(EGeoPoint(0, 0.2f, 0)), EGeoPoint(L::view1_x, 0.2f, 0), 1e-6f, "local to world");
    ExpectNear(item->WorldToLocal(EGeoPoint(L::view1_x, 0, 0)), EGeoPoint(0, 0, 0), 1e-6f, "world to local");
    // Without a component, object is world.
    ExpectNear(item->ObjectToWorld(EGeoPoint(1, 2, 3)), EGeoPoint(1, 2, 3), 0, "object is world");
    // With object and world being the same here, the view's offset already appears in the step
    // from local to object.
    ExpectNear(item->LocalToObject(EGeoPoint(0, 0, 0)), EGeoPoint(L::view1_x, 0, 0), 1e-6f, "local to object");
}

TEST_F(SceneObjectsTest, SelectionStringFiltersHitKinds)
{
    EDocument *document = Open("views.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    EScnView *view0 = scene->GetDrawing()->GetActiveSheet()->GetViews()[0];
    Aim(document, EGeoPoint(L::marker_x, L::marker_y, 0), 2, -10);
    EGeoPoint const window = scene->GetCoordConv().WorldToWindow(EGeoPoint(L::marker_x, L::marker_y, 0));

    // A selector of its own segment makes the wanted kinds selectable
    // there and takes only those.
    EDbEnSegment const geometry = view0->Get2DGeometry()->GetSegment();
    struct Case {
        char const *selection;
        bool found;
    } const cases[] = {{"marker", true}, {"markers", true}, {"geometry", true}, {"lines", false}};
    // The singular and the plural name the same kind, and "geometry" includes markers. The aim is
    // at a marker, so "lines" has to come back empty.
    for (Case const &c : cases) {
        // The 2D geometry lies in the include library: picks run on the
        // scene segment, so the test picks through a target selector and
        // filters by the selection string.
        class Filtered : public EScnSelector {
        public:
            // Keeps its own copy of the segment handle, so it does not depend on the caller's.
            Filtered(EScnScene *scene, EDbEnSegment const &target, char const *selection)
                : EScnSelector(scene, nullptr, EString(selection)), mTarget(target)
            {
            }
            ~Filtered() override { SetdownSelection(); }

        protected:
            void Prepare() override
            {
                // Markers and lines are made selectable for every case, whatever the selection
                // string says. A marker is therefore always there to be hit, and it is the string
                // that turns it away for "lines".
                mTarget.Selectability().Set(EString("everything=off,markers=on,lines=on"));
                mTarget.RenderingOptions().SetOneAttributeLock(EString("selectability"));
            }
            void Restore() override
            {
                mTarget.Selectability().UnSet();
                mTarget.RenderingOptions().UnSetOneAttributeLock(EString("selectability"));
            }

        private:
            EDbEnSegment mTarget;
        } selector(scene, geometry, c.selection);
        selector.SetupSelectionForPoint(window);
        EXPECT_EQ(selector.FindNextSelection(), c.found) << c.selection;
        if (c.found) {
            EXPECT_EQ(selector.GetCurrentSelection()->GetDbSelectedItem()->GetSelectedEntity()->GetType(),
                      EDbEntity::MarkerType)
                << c.selection;
        }
    }
}

TEST_F(SceneObjectsTest, ASelectionKindTakesEveryGeometryDrawnAsIt)
{
    EDocument *document = Open("views.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    // World x 4 is away from the views, so only the shapes inserted below lie under the window's
    // centre.
    Aim(document, EGeoPoint(4, 0, 0), 2, -10);
    // One shape at a time in a segment of its own below the scene segment,
    // under the window's centre: an arc through it, a disc about it, and a
    // wedge over it (the half disc about (4.1, 0) on the left).
    EGeoCircle const through(EGeoPoint(3.5f, -0.3f, 0), EGeoPoint(4, 0, 0), EGeoPoint(4.5f, -0.3f, 0), false);
    // The centre of the window is the centre of the disc, well away from its outline. A hit there
    // is one on the filled area, which is why "lines" finds nothing.
    EGeoCircle const about(EGeoPoint(4, 0, 0), 0.6f);
    // The three points lie on the circle about (4.1, 0) with radius 0.3. The half through (3.8, 0)
    // covers x from 3.8 to 4.1 and so the aimed point at 4.
    EGeoCircle const half(EGeoPoint(4.1f, 0.3f, 0), EGeoPoint(3.8f, 0, 0), EGeoPoint(4.1f, -0.3f, 0), false);
    struct Case {
        char const *shape;
        char const *selection;
        bool found;
    } const cases[] = {
        {"arc", "lines", true},    {"arc", "faces", false},    {"disc", "faces", true},
        {"disc", "lines", false},  {"wedge", "faces", true},   {"wedge", "markers", false},
    };
    for (Case const &c : cases) {
        EDbEnSegment shapes = scene->GetSegment().GetSubSegment(EString("shapes"));
        // The segment starts with everything unselectable, so a hit proves that the selector
        // itself turned its kind on.
        shapes.Selectability().Set(EString("everything=off"));
        if (EString(c.shape) == EString("arc"))
            shapes.InsertCircularArc(through);
        else if (EString(c.shape) == EString("disc"))
            shapes.InsertCircle(about);
        else
            shapes.InsertCircularWedge(half);
        EScnSelector selector(scene, &shapes, EString(c.selection));
        selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
        EXPECT_EQ(selector.FindNextSelection(), c.found) << c.shape << " " << c.selection;
        // Setting down comes before the segment is deleted, because it puts the segment's
        // attributes back. Each case then starts with a new, empty segment.
        selector.SetdownSelection();
        shapes.Delete();
    }
}

TEST_F(SceneObjectsTest, SelectorOfAViewSegmentTakesItsKindsAndGivesThemBack)
{
    EDocument *document = Open("views.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    // A segment of the view's own, below the scene segment, with a line
    // across the window's centre; nothing of the model lies there.
    EDbEnSegment const labels = scene->GetSegment().GetSubSegment(EString("labels"));
    labels.Selectability().Set(EString("everything=off"));
    labels.InsertLine(EGeoLine(EGeoPoint(4, -1, 0), EGeoPoint(4, 1, 0)));
    Aim(document, EGeoPoint(4, 0, 0), 2, -10);
    // Noted before the first selector, to be compared after each one. A selector has to give back
    // the value it found, here "everything" off, and not merely unset it.
    EString const before = labels.Selectability().Get();

    struct Case {
        char const *selection;
        bool found;
    } const cases[] = {{"geometry", true}, {"lines", true}, {"everything", true}, {"markers", false}};
    for (Case const &c : cases) {
        EScnSelector selector(scene, &labels, EString(c.selection));
        EXPECT_EQ(selector.GetSearchSegment().GetID(), labels.GetID());
        selector.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
        // An assertion and not an expectation, as the block below uses the current selection.
        ASSERT_EQ(selector.FindNextSelection(), c.found) << c.selection;
        if (c.found) {
            EDbSelectedItem const *hit = selector.GetCurrentSelection()->GetDbSelectedItem();
            // The hit lies in the view's own segment. It belongs to no view and no component, so
            // both are null although the document is a drawing.
            EXPECT_EQ(hit->GetSelectedSegment().GetID(), labels.GetID()) << c.selection;
            EXPECT_EQ(selector.GetCurrentSelection()->GetView(), nullptr);
            EXPECT_EQ(selector.GetCurrentSelection()->GetComponent(), nullptr);
        }
        selector.SetdownSelection();
        EXPECT_EQ(labels.Selectability().Get(), before) << c.selection;
        // The lock has to go as well. If it stayed, the next selector would start from a segment
        // that still bears the previous one's settings.
        EXPECT_LT(labels.RenderingOptions().Get().FindNoCase(EString("selectability")), 0) << c.selection;
    }

    // The model's 2D geometry is not searched by a selector of the view's
    // segment: the view's lock holds it off.
    EScnSelector model(scene, nullptr, EString("geometry"));
    // Without a segment of its own the selector searches the active sheet.
    EXPECT_EQ(model.GetSearchSegment().GetID(), scene->GetDrawing()->GetActiveSheet()->GetID());
    Aim(document, EGeoPoint(L::view1_x, 0.2f, 0), 2, -10);
    model.SetupSelectionForPoint(EGeoPoint(0, 0, 0));
    // The second view's line does lie at this point: a selector that makes the geometry itself
    // selectable finds it there in Picked2DItemKnowsItsViewAndLocalFrame.
    EXPECT_FALSE(model.FindNextSelection());
}

/* ---- damaged layouts ---- */

TEST(LayoutNumbers, ReadsTheCFormUpToTheFirstWordThatIsNoNumber)
{
    // "count" is how many numbers are asked for, "read" how many have to come back; "first" and
    // "last" are checked only when there is at least one.
    struct Case {
        char const *text;
        int count;
        int read;
        float first, last;
    } const cases[] = {
        {"\"0.02 0 -0.01\"", 3, 3, 0.02f, -0.01f},
        {"1 2 3 4", 2, 2, 1, 2},
        {"(1, 2)", 4, 2, 1, 2},
        {"+5 1e-3", 2, 2, 5, 0.001f},
        {"1 x 3", 3, 1, 1, 1},
        {"1,5", 2, 2, 1, 5},
        {"2.5abc", 1, 0, 0, 0},
        {"1e39 2", 2, 0, 0, 0},
        {"nan", 1, 0, 0, 0},
        {"inf", 1, 0, 0, 0},
        {"", 3, 0, 0, 0},
        {"7 8", 0, 0, 0, 0},
    };
    // Quotes, brackets, commas and blanks separate the words. Reading stops at the first word that
    // is not wholly a number within float range: "1 x 3" gives one value, while "2.5abc" and "1e39
    // 2" give none. Words such as "nan" and "inf" are refused too, so no such value can enter a
    // layout.
    for (Case const &c : cases) {
        float out[8] = {0};
        int const n = nevraview::parse_layout_numbers(c.text, std::strlen(c.text), out, c.count);
        EXPECT_EQ(n, c.read) << c.text;
        // With nothing read there is no last element, and the index n - 1 would be negative.
        if (n > 0) {
            EXPECT_FLOAT_EQ(out[0], c.first) << c.text;
            EXPECT_FLOAT_EQ(out[n - 1], c.last) << c.text;
        }
    }
    // The length bounds the text; a zero byte ends it.
    float out[4] = {0};
    // Only the first two characters may be looked at, so "34" is out of reach although room for
    // four numbers is left.
    EXPECT_EQ(nevraview::parse_layout_numbers("12 34", 2, out, 4), 1);
    EXPECT_FLOAT_EQ(out[0], 12);
    EXPECT_EQ(nevraview::parse_layout_numbers("1\0 2", 4, out, 4), 1);
    // A null text or a null output gives zero numbers instead of being followed.
    EXPECT_EQ(nevraview::parse_layout_numbers(nullptr, 4, out, 4), 0);
    EXPECT_EQ(nevraview::parse_layout_numbers("1", 1, nullptr, 4), 0);
}

TEST_F(SceneObjectsTest, DamagedLayoutOptionsReadAsNothing)
{
    EDocument *document = Open("part.tsf");
    ASSERT_NE(document, nullptr);
    EScnScene *scene = document->Scene();
    EScnComponent *component = scene->GetModel()->GetActiveConfig()->GetComponentTree()->GetComponents()[0];
    std::vector<EScnFace> faces = component->GetFaces();
    ASSERT_EQ(faces.size(), 7u);
    // The handle is taken while the hole can still be read; after the damage below, a new scene no
    // longer lists it.
    EDbEnSegment const hole = scene->GetModel()->GetActiveConfig()->GetExactGeo()->GetHoles()[0].GetMarkerSegment();

    // Five numbers are not enough for a plane, so the face has none; the part that could be read
    // is not used.
    EDbUserOptions(faces[0].GetSegment()).Set(EString("plane=\"0 0 0 1 0\""));
    // 99 names no edge of the component, and the word x ends the list, so the 0 after it is never
    // reached.
    EDbUserOptions(faces[2].GetSegment()).Set(EString("edges=\"99 x 0\""));
    // Here all three words are numbers, so reading goes on to the end. -1 and 1e30 name no edge
    // and are passed over, which leaves edge 1.
    EDbUserOptions(faces[3].GetSegment()).Set(EString("edges=\"-1 1 1e30\""));
    EDbUserOptions(faces[6].GetSegment()).Set(EString("diameter=\"wide\""));
    EDbUserOptions(hole).Set(EString("diameter=\"-1\""));

    // The face is read again from its segment, since the ones in the vector were read before the
    // damage.
    EScnFace const top = EScnFace::Read(faces[0].GetSegment());
    // A bad option costs only the property it describes; the face itself stays valid and can still
    // be used.
    EXPECT_TRUE(top.IsValid());
    EXPECT_FALSE(top.IsPlanar());
    EGeoPlane plane;
    EXPECT_FALSE(top.GetPlane(plane));
    EXPECT_TRUE(EScnFace::Read(faces[2].GetSegment()).GetEdges().empty());
    ASSERT_EQ(EScnFace::Read(faces[3].GetSegment()).GetEdges().size(), 1u) << "only edge1 exists";
    EScnFace const cylinder = EScnFace::Read(faces[6].GetSegment());
    EGeoHole h;
    // A hole needs a readable diameter. Without one the cylinder counts as neither a hole nor a
    // circle.
    EXPECT_FALSE(cylinder.IsAHole());
    EXPECT_FALSE(cylinder.GetAsHole(h));
    EGeoCircle circle;
    EXPECT_FALSE(cylinder.GetAsCircle(circle));
    // A segment that is no face, and no segment at all.
    EXPECT_FALSE(EScnFace::Read(component->GetSegment()).IsValid());
    // An empty handle is allowed as input and gives an invalid face, just as a segment of another
    // kind does.
    EXPECT_FALSE(EScnFace::Read(EDbEnSegment()).IsValid());

    EScnScene fresh(document);
    // A negative diameter makes the marker unusable, so the hole is left out of the list and the
    // rest of the exact geometry is kept.
    EXPECT_TRUE(fresh.GetModel()->GetActiveConfig()->GetExactGeo()->GetHoles().empty());
}

} // namespace

/* ---- names ---- */

// A scene's trees take a segment for a component or a body by a word in
// its name, in any case; the name may hold letters outside ASCII, narrow
// or wide, and the word is found wherever it stands.
TEST(SceneNames, ContainsAWordInAnyCaseWhereverItStands)
{
    struct Case {
        EString text;
        char const *part;
        bool contains;
    } const cases[] = {
        {EString("subassem1"), "assem", true},
        {EString("SUBASSEMBLY"), "assem", true},
        {EString("xAsSeMx"), "ASSEM", true},
        {EString("Body-2"), "body", true},
        {EString("bod"), "body", false},
        {EString("asse"), "assem", false},
        {EString("assassem"), "assem", true},
        {EString("as sem"), "assem", false},
        {EString(""), "assem", false},
        {EString("\xC3\x9C" "berASSEM"), "assem", true},          // narrow, a letter outside ASCII before it
        {EString(L"\u00DCber-Assem"), "assem", true},             // wide
        {EString(L"\u00C4ssem"), "assem", false},                 // A with diaeresis is no 'a'
        {EString(L"BOD\u00DD"), "body", false},                   // nor Y with acute a 'y'
        {EString("comment1-2"), "assem", false},
        {EString("KINK"), "kin", true},                           // 'k' and 'i' go the long way
        {EString(L"\u212Aey"), "key", true},                      // the Kelvin sign lowers to 'k'
        {EString("sheet1"), "", true},
    };
    // Capitals are ignored in the text and in the word alike. In "assassem" the attempt at the
    // first letter fails at the fourth, and the search has to resume early enough to find the
    // match that starts there. An empty word counts as contained.
    for (Case const &c : cases)
        EXPECT_EQ(nevraview::scene_contains(c.text, c.part), c.contains) << c.text.GetAsUTF8() << " / " << c.part;
}
