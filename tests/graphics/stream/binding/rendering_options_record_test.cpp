/*
 * rendering_options_record_test.cpp - the Rendering_Options record
 * between the stream and the scene: settings read from one segment and
 * applied to another come out as the core printed them, the texts Execute
 * sends for older graphics systems, and the texts Interpret refuses.
 */
#include <string>
#include <vector>

#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/rendering_options_handler.h"
#include "tests/graphics/stream/binding/binding_test_support.h"

namespace {

// Checks that HTK_Rendering_Options carries settings between a stream and the scene unchanged. A
// test either sets options on an open segment and lets Interpret fill the record from them, or
// fills the record by its setters. Execute then applies the record to whatever segment is open,
// while option_texts gives the setting texts for a stated version without touching a segment.
// Results are read back as the core prints them and compared as text. Interpret, Execute and the
// show helpers work on the open segment of one global scene, so calls must stand between open and
// close, and tests use segment paths of their own.
class Versioned_Toolkit : public Capturing_Toolkit {
public:
    explicit Versioned_Toolkit(int version) { m_tolvar_version = version; }
};

// Gives the settings of the open segment as a single text. Two segments hold the same options for
// these tests when their texts are equal, which spares a comparison option by option.
std::string shown_options()
{
    return binding::show_text([](char *out) { TC_Show_Rendering_Options(out); });
}

// Asks for a single option by name, so a test can check it without depending on what else the
// segment holds or in which order the core prints it.
std::string shown_one(char const *name)
{
    return binding::show_text([name](char *out) { TC_Show_One_Rendering_Option(name, out); });
}

// GoogleTest builds a new fixture for each test, so tk starts without messages and reported()
// cannot find one that another test caused.
class RenderingOptionsRecord : public Scene_Test {
protected:
    Capturing_Toolkit tk;
};

/* Settings as the core prints them, each read from one segment and
 * applied to another through the record. */
char const *const kPrintedSettings[] = {
    "lighting interpolation=faces=gouraud",
    "lighting interpolation=(faces=phong,no edges)",
    "no lighting interpolation",
    "texture interpolation=(faces,no edges,markers)",
    "no texture interpolation",
    "color interpolation=(no faces,edges)",
    "color index interpolation=(faces,no edges)",
    "color index interpolation=isolines",
    "hidden surface removal algorithm=painters",
    "hidden surface removal algorithm=z sort only",
    "hidden surface removal algorithm=hidden line",
    "hidden surface removal algorithm=fast hidden line",
    "hidden surface removal algorithm=priority",
    "debug=12",
    "no debug",
    "technology=software frame buffer",
    "technology=(software frame buffer,standard)",
    "quantization=dither",
    "quantization=error diffusion",
    "software frame buffer options=(size limit=100 rasters,no retention,color depth=full color)",
    "software frame buffer options=size limit=2048 bytes",
    "hidden line removal options=(visibility,pattern=3,dim factor=0.5,face displacement=2,silhouette cleanup,"
    "image outline,render faces)",
    "hidden line removal options=(no visibility,weight=2 pixels,color=R=1 G=0 B=0.5)",
    "hidden line removal options=(no render faces,no silhouette cleanup,no image outline)",
    "hidden line removal options=rendered face sorting algorithm=painters",
    "lod",
    "no lod",
    "level of detail options=(ratio=(0.5,0.25),min triangle count=10,clamp=3,num levels=4,max degree=5,"
    "algorithm=nice,conserve memory,no preprocess,bounding=current,fallback=coarsest,"
    "collapse duplicate vertices,mode=segment)",
    "level of detail options=(no clamp,no max degree,no usefulness heuristic,no fallback,no bounding)",
    "level of detail options=usefulness heuristic=volume ratio per triangle",
    "level of detail options=calculation usefulness cutoff=(1,2,3)",
    "face displacement=7",
    "no face displacement",
    "general displacement=3",
    "join cutoff angle=40",
    "stereo",
    "no stereo",
    "stereo separation=2.5",
    "display lists",
    "no display lists",
    "local viewer",
    "no local viewer",
    "depth range=(0.1,0.9)",
    "atmospheric attenuation=(hither=1,yon=10)",
    "no atmospheric attenuation",
    "perspective correction",
    "general curve=(view dependent,budget=100,continued budget=20,max deviation=0.5,max angle=10,"
    "max length=2)",
    "general curve=(no view dependent,no continued budget)",
    "nurbs surface=(max trim curve deviation=0.5,trim curve budget=50,max facet deviation=0.25,"
    "max facet angle=15,max facet width=3,budget=500)",
    "tessellation=(cylinder=(24,12,6),sphere=(30,15))",
    "geometry options=(hard edge angle=30,invert polycylinders)",
    "geometry options=invert polycylinders=(radii,no colors)",
    "level of detail options=bounding=explicit=(1,2,3,4,5,6)",
    "level of detail options=threshold=(1,2 % area)",
    "level of detail options=threshold=3tppix2",
    "hidden line removal options=(weight=2 pixels,color=R=1 G=0 B=0.5)",
    "hidden line removal options=(no weight,no color,no pattern)",
    "simple shadow=(auto,color='r=1 g=0 b=0')",
    "hidden surface removal algorithm=z sort only",
    "cut geometry options=(level=segment tree,tolerance=0.5%,match color=first)",
    "cut geometry options=(level=entity,tolerance=2,no match color)",
    "simple shadow=(on,plane=(0,1,0,2),light=(1,1,1),opacity=0.5,resolution=256,blurring=4)",
    "transparency options=(style=screen door,hsr algorithm=painters,hardware acceleration)",
    "transparency options=(style=blending,depth peeling options=(layers=4,minimum area=2%))",
    "transparency options=(no hardware acceleration,hsr algorithm=none)",
    "mask transform=(camera=(rotation,scale),model=translation)",
    "mask transform=camera",
    "local cutting planes",
    "no local cutting planes",
    "image scale=(2,3)",
    "image tint='R=1 G=0.5 B=0'",
    "force grayscale",
    "no force grayscale",
    "attribute lock=(camera,no handedness,line weight)",
    "attribute lock=color=(face=(diffuse,no specular),edge)",
    "attribute lock=visibility=(face,no edge,text)",
    "no attribute lock",
};

// Round trip for the table: set the text on one segment, Interpret it, Execute the record on a
// second segment and compare the two printed forms. The comparison is between two outputs of the
// core, so the wording in the table need not be the wording the core prints.
TEST_F(RenderingOptionsRecord, InterpretThenExecuteReproducesEverySetting)
{
    // Numbers the segment pairs (/from0 and /to0, /from1 and /to1), so that a setting from an
    // earlier round cannot show up in a later one.
    int index = 0;
    for (char const *setting : kPrintedSettings) {
        std::string const from = "/from" + std::to_string(index);
        std::string const to = "/to" + std::to_string(index);
        ++index;
        TC_Open_Segment(from.c_str());
        TC_Set_Rendering_Options(setting);
        std::string const printed = shown_options();
        // Guards the comparison further down: if the core had taken nothing, both sides would be
        // empty and would match although no setting was carried.
        EXPECT_FALSE(printed.empty()) << setting;
        // A new record for each setting, so no mask bit or value stays over from the round before.
        HTK_Rendering_Options record;
        // Reads from the segment that is still open. The status is kept and tested after the
        // close, because a failing ASSERT leaves the function at once and would otherwise leave
        // this segment open.
        TK_Status status = record.Interpret(tk, -1, 0);
        TC_Close_Segment();
        ASSERT_EQ(status, TK_Normal) << setting << " printed as " << printed;

        TC_Open_Segment(to.c_str());
        ASSERT_EQ(record.Execute(tk), TK_Normal) << setting;
        std::vector<std::string> texts;
        char const *message = nullptr;
        // Serves the failure message alone: when the printed forms differ, the texts show what the
        // record had to send. The brackets added below keep neighbouring texts apart.
        record.option_texts(1502, &texts, &message);
        std::string sent;
        for (std::string const &t : texts)
            sent += "[" + t + "]";
        EXPECT_EQ(shown_options(), printed) << setting << "\n sent " << sent;
        TC_Close_Segment();
    }
}

// The same record is executed for two neighbouring versions. Code 8 arrives as "hidden line" at
// 849 and as "fast hidden line" at 850, so these two cases pin down where the change lies.
TEST_F(RenderingOptionsRecord, HiddenLineOnAnOlderSystem)
{
    struct Case {
        int version;
        char const *algorithm;
    };
    for (Case const &c : {Case{849, "hidden line"}, Case{850, "fast hidden line"}}) {
        Versioned_Toolkit old(c.version);
        HTK_Rendering_Options record;
        // The mask bit says that the record speaks of the option and the value bit that it is on;
        // SetHSR then gives the algorithm code. The option needs all three here.
        record.SetMask(0, TKO_Rendo_HSR_Algorithm);
        record.SetValue(0, TKO_Rendo_HSR_Algorithm);
        record.SetHSR(8);
        TC_Open_Segment("/old");
        ASSERT_EQ(record.Execute(old), TK_Normal);
        EXPECT_EQ(shown_one("hsr algorithm"), c.algorithm) << c.version;
        TC_Close_Segment();
        // Removes the segment so that the second version starts from a new "/old" and not from the
        // algorithm the first one set.
        TC_Delete_Segment("/old");
    }
}

// Fills records by hand and checks the exact texts, including their order. The first record is
// also applied to a segment, to see that the core takes the texts and understands their unit.
TEST_F(RenderingOptionsRecord, TextsOfTheRecord)
{
    HTK_Rendering_Options record;
    record.SetMask(0, static_cast<int>(TKO_Rendo_Extended));
    record.SetMask(1, TKO_Rendo_Transparency_Depth_Peeling | TKO_Rendo_Mask_Transform);
    record.SetValue(1, TKO_Rendo_Transparency_Depth_Peeling | TKO_Rendo_Mask_Transform);
    record.SetTransparentStyle(0x10);
    record.SetDepthPeelingLayers(3);
    // The sign carries the unit: -4 comes out as "min area=4 pixels", with the minus gone. Passing
    // 4 would not ask for the same thing.
    record.SetDepthPeelingMinimumArea(-4.0f);
    // Seven bits for seven words: four for the camera (rotation, scale, translation, perspective)
    // and three for the model, which has no perspective.
    record.SetMaskTransform(0x7F);
    std::vector<std::string> texts;
    char const *message = nullptr;
    ASSERT_EQ(record.option_texts(1502, &texts, &message), TK_Normal);
    // Layers and minimum area go out as two separate settings, while the whole mask transform is
    // one text.
    std::vector<std::string> const expected = {
        "transparency=depth peeling options=layers=3",
        "transparency=depth peeling options=min area=4 pixels",
        "mask transform=(camera=(rotation,scale,translation,perspective),model=(rotation,scale,translation))",
    };
    EXPECT_EQ(texts, expected);

    // Below the versions that know them, nothing of these.
    texts.clear();
    // A version too old for these options is not an error: the status is still TK_Normal and no
    // text is added. The list is emptied first so that the earlier three texts cannot hide this.
    ASSERT_EQ(record.option_texts(749, &texts, &message), TK_Normal);
    EXPECT_TRUE(texts.empty());

    // Applied: the core holds a minimum area of 4 pixels.
    TC_Open_Segment("/peel");
    ASSERT_EQ(record.Execute(tk), TK_Normal);
    // The core prints "minimum area" although the record sent "min area", so the test looks for
    // the core's spelling. It searches within the text because other options are printed beside
    // it.
    EXPECT_NE(shown_options().find("minimum area=4 pixels"), std::string::npos) << shown_options();
    TC_Close_Segment();

    // The colour-lock bit text contrast and cut edge share writes both.
    HTK_Rendering_Options lock;
    lock.SetMask(0, TKO_Rendo_Attribute_Lock);
    lock.SetValue(0, TKO_Rendo_Attribute_Lock);
    lock.SetLockMask(0x04);
    lock.SetLockValue(0x04);
    lock.SetColorLockMask(0x100000);
    lock.SetColorLockValue(0x100000);
    // The last two arguments are a channel mask and the channel values. Mask 1 with value 1 gives
    // "diffuse=on"; on the next line mask 2 with value 0 gives "specular=off".
    lock.SetColorChannelLock(TKO_Lock_Text_Contrast, 0x01, 0x01);
    lock.SetColorChannelLock(TKO_Lock_Cut_Edge, 0x02, 0x00);
    texts.clear();
    ASSERT_EQ(lock.option_texts(1502, &texts, &message), TK_Normal);
    std::vector<std::string> const locks = {"attribute lock=color=text contrast=diffuse=on",
                                            "attribute lock=color=cut edge=specular=off"};
    EXPECT_EQ(texts, locks);
}

// One lock record is turned into texts for several versions. Older ones get fewer or coarser
// texts, and the status stays TK_Normal throughout.
TEST_F(RenderingOptionsRecord, LockTextsFollowTheVersion)
{
    HTK_Rendering_Options lock;
    lock.SetMask(0, TKO_Rendo_Attribute_Lock);
    lock.SetValue(0, TKO_Rendo_Attribute_Lock);
    lock.SetLockMask(0x04 | 0x02 | 0x8000000 | 0x01 | 0x8000);
    lock.SetLockValue(0x04 | 0x8000000 | 0x01);
    // Four colour locks are named and two of them are on. At 1149 this gives ambient=off, face=on,
    // markers only=on and vertices=off.
    lock.SetColorLockMask(0x100 | 0x08 | 0x4000 | 0x01);
    lock.SetColorLockValue(0x08 | 0x01);
    // The face lock names two channels with different values. From 1150 they become "diffuse=on"
    // and "specular=off"; at 1149 and below there is the single text "face=on", taken from the
    // colour lock value.
    lock.SetColorChannelLock(TKO_Lock_Face, 0x03, 0x01);
    lock.SetColorChannelLock(TKO_Lock_Markers, 0x01, 0x01);
    // Bit 0x200000 is in the mask but not in the value, so it is the one visibility lock that
    // comes out as off: "vertices=off", which the 749 list leaves out.
    lock.SetVisibilityLockMask(0x08 | 0x200000 | 0x40000);
    lock.SetVisibilityLockValue(0x08 | 0x40000);
    struct Case {
        int version;
        std::vector<std::string> texts;
    };
    // 749 says "markers" where later versions say "markers only", and has no vertices at all. 1149
    // and 1150 lie on either side of the step to texts for single channels.
    Case const cases[] = {
        {749,
         {"attribute lock=camera=off", "attribute lock=color=ambient=off", "attribute lock=color=face=on",
          "attribute lock=color=markers=on", "attribute lock=visibility=markers=on",
          "attribute lock=visibility=shadows=on"}},
        {1149,
         {"attribute lock=camera=off", "attribute lock=color=ambient=off", "attribute lock=color=face=on",
          "attribute lock=color=markers only=on", "attribute lock=color=vertices=off",
          "attribute lock=visibility=markers only=on", "attribute lock=visibility=vertices=off",
          "attribute lock=visibility=shadows=on"}},
        {1150,
         {"attribute lock=camera=off", "attribute lock=color=ambient=off", "attribute lock=color=face=diffuse=on",
          "attribute lock=color=face=specular=off", "attribute lock=color=markers only=diffuse=on",
          "attribute lock=color=vertices=off", "attribute lock=visibility=markers only=on",
          "attribute lock=visibility=vertices=off", "attribute lock=visibility=shadows=on"}},
    };
    for (Case const &c : cases) {
        std::vector<std::string> texts;
        char const *message = nullptr;
        ASSERT_EQ(lock.option_texts(c.version, &texts, &message), TK_Normal);
        EXPECT_EQ(texts, c.texts) << c.version;
    }
    // Colour and visibility locks switched off.
    lock.SetLockValue(0);
    std::vector<std::string> texts;
    char const *message = nullptr;
    ASSERT_EQ(lock.option_texts(1502, &texts, &message), TK_Normal);
    std::vector<std::string> const off = {"attribute lock=camera=off", "attribute lock=no color",
                                          "attribute lock=no visibility"};
    EXPECT_EQ(texts, off);
}

// Interpret has to turn the names red and blue into numbers. Whatever it does to the error
// reporting on the way must be undone when it returns, since that option belongs to the whole
// system.
TEST_F(RenderingOptionsRecord, ColoursByNameLeaveTheErrorOptionAsItWas)
{
    // Uses an error option with a disable list, so that putting back a plain "on" would show as a
    // difference.
    TC_Define_System_Options("errors=(on,disable=(1,2))");
    std::string const before = binding::show_one_system_option("errors");
    TC_Open_Segment("/tint");
    TC_Set_Rendering_Options("image tint=red,simple shadow=(on,color=blue)");
    HTK_Rendering_Options record;
    ASSERT_EQ(record.Interpret(tk, -1, 0), TK_Normal) << shown_options();
    EXPECT_EQ(binding::show_one_system_option("errors"), before);
    EXPECT_FLOAT_EQ(record.GetImageTintColor()[0], 1.0f);
    EXPECT_FLOAT_EQ(record.GetImageTintColor()[1], 0.0f);
    EXPECT_NE(record.GetSimpleShadow() & 0x10, 0);
    EXPECT_FLOAT_EQ(record.GetSimpleShadowColor()[2], 1.0f);
    TC_Close_Segment();
}

// A code outside its list makes Execute return TK_Error and report which one it was. Options sent
// before that point are not taken back.
TEST_F(RenderingOptionsRecord, LodCodesOutsideTheirListsStopTheRecord)
{
    HTK_Rendering_Options record;
    // Stereo is added as a valid option that is sent before the LOD options, so the test can see
    // that it stays set after the error.
    record.SetMask(0, TKO_Rendo_LOD_Options | TKO_Rendo_Stereo);
    record.SetValue(0, TKO_Rendo_LOD_Options | TKO_Rendo_Stereo);
    record.SetLODOptionsMask(0x80000);
    record.SetLODAlgorithm(5);
    TC_Open_Segment("/lod");
    EXPECT_EQ(record.Execute(tk), TK_Error);
    EXPECT_TRUE(tk.reported(tk_msg::kLodAlgorithm));
    EXPECT_EQ(shown_one("stereo"), "on") << "what was sent before stays set";

    // Replaces the LOD mask, so the bad algorithm code 5 still in the record is no longer looked
    // at and the second error comes from fallback 9.
    record.SetLODOptionsMask(0x20000);
    record.SetLODOptionsValue(0x20000);
    record.SetLODFallback(9);
    EXPECT_EQ(record.Execute(tk), TK_Error);
    EXPECT_TRUE(tk.reported(tk_msg::kLodFallback));
    TC_Close_Segment();
}

TEST_F(RenderingOptionsRecord, WithoutLocalOptionsTheMasksAreZero)
{
    TC_Open_Segment("/plain");
    HTK_Rendering_Options record;
    // Fills both masks with ones beforehand. Zeros afterwards then prove that Interpret cleared
    // them, and not that the record merely began empty.
    record.SetMask(0, -1);
    record.SetMask(1, -1);
    ASSERT_EQ(record.Interpret(tk, -1, 0), TK_Normal);
    EXPECT_EQ(record.GetMask(0), 0);
    EXPECT_EQ(record.GetMask(1), 0);
    EXPECT_EQ(record.GetValue(0), 0);
    TC_Close_Segment();
}

// Calls parse_options directly on a text, so no segment is needed and texts can be tried that
// could not be read back from one.
TEST_F(RenderingOptionsRecord, TextsInterpretRefuses)
{
    struct Case {
        char const *text;
        char const *message;
    };
    Case const cases[] = {
        {"zebra stripes", tk_msg::kInterpretParse},
        {"cut geometry options=(level=universe)", tk_msg::kCutGeometryLevel},
        {"cut geometry options=(sharpness=3)", tk_msg::kCutGeometryOption},
        {"transparency options=(glitter)", tk_msg::kTransparencyOption},
    };
    for (Case const &c : cases) {
        HTK_Rendering_Options record;
        // Starts as null, so a refusal that left the message unset would fail the string
        // comparison as well.
        char const *message = nullptr;
        EXPECT_EQ(record.parse_options(c.text, &message), TK_Error) << c.text;
        EXPECT_STREQ(message, c.message) << c.text;
    }
    // Settings the record does not carry are passed over.
    HTK_Rendering_Options record;
    char const *message = nullptr;
    EXPECT_EQ(record.parse_options("anti-alias=screen,screen range=(0,1,0,1),stereo", &message), TK_Normal);
    // Compares the whole mask word: the two settings passed over must leave no bit behind, and the
    // stereo setting after them must still be read.
    EXPECT_EQ(record.GetMask(0), TKO_Rendo_Stereo);
}

// Sends the record through real stream bytes: it is written between an open and a close record,
// and a reader then applies it to the scene.
TEST_F(RenderingOptionsRecord, ReadThroughAStream)
{
    TK_Rendering_Options record;
    record.SetMask(0, TKO_Rendo_HSR_Algorithm | TKO_Rendo_Local_Viewer);
    record.SetValue(0, TKO_Rendo_HSR_Algorithm | TKO_Rendo_Local_Viewer);
    record.SetHSR(2);
    TK_Open_Segment open;
    open.SetSegment("part");
    TK_Close_Segment close;
    Capturing_Toolkit reader;
    // The reading starts under "/read", so the stream's own segment "part" ends up as
    // "/read/part". The end of a whole stream is TK_Complete, not the TK_Normal of a single
    // record.
    ASSERT_EQ(read_into("/read", stream_of({{&open}, {&record}, {&close}}), reader), TK_Complete);
    TC_Open_Segment("/read/part");
    EXPECT_EQ(shown_one("hsr algorithm"), "painters");
    EXPECT_EQ(shown_one("local viewer"), "on");
    TC_Close_Segment();
}

} // namespace
