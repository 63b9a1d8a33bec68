// The read-only XML document model: searches in document order, attribute
// texts, load failures that leave nothing loaded, and the caps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/xml/xml_document.h"

namespace {

using platform::Status;
using platform::xml::Document;
using platform::xml::Element;
using platform::xml::NodeList;

// Loads small XML texts through Document and checks what its Element and NodeList handles answer,
// mostly against the sample below, whose expected names, order and counts are worked out by hand.
// A test usually goes from a buffer to the root element, from there to a list by search or child
// listing, and then reads tags or attributes from the list's items. The sample mixes nested
// FRAMEs, tags differing only in case, an escaped ampersand and a comment, so editing it means
// recounting the expectations. Later tests replace, destroy or fail to load documents, and probe
// the limits.
const char kAnimation[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ANIMATIONS>\n"
    "  <FRAME Name=\"spin\" Played=\"0\" PlaybackTime=\"2,5\">\n"
    "    <CAMERAFRAME Suppressed=\"no\">\n"
    "      <CameraTransformation Time=\"0\"/>\n"
    "      <group><CameraTransformation Time=\"1\"/></group>\n"
    "    </CAMERAFRAME>\n"
    "    <COMPONENTFRAME Target=\"bolt &amp; nut\">\n"
    "      <Translation Time=\"0,5\" x=\"1,5\"/>\n"
    "      <translation Time=\"9\"/>\n"
    "    </COMPONENTFRAME>\n"
    "  </FRAME>\n"
    "  <!-- a comment between frames -->\n"
    "  <FRAME Name=\"lift\"><FRAME Name=\"inner\"/></FRAME>\n"
    "</ANIMATIONS>\n";

// The checks are EXPECT rather than ASSERT because a GoogleTest ASSERT can only be used in a
// function returning void. The caller owns doc, so it can load again or ask for counts while
// holding the returned root.
Element root_of(Document &doc, const std::string &text)
{
    EXPECT_EQ(doc.load_buffer(text.data(), text.size()), Status::Ok);
    Element root;
    EXPECT_EQ(doc.document_element(root), Status::Ok);
    return root;
}

// Gives one entry per list item, in list order. A missing attribute reads as Ok with empty text,
// so it adds an empty string instead of shortening the result. An expected empty vector therefore
// means that no element matched, not that the matches lacked the attribute.
std::vector<std::string> attribute_of_all(const NodeList &list, const std::string &name)
{
    std::vector<std::string> values;
    for (size_t i = 0; i < list.length(); ++i) {
        Element e;
        EXPECT_EQ(list.item(i, e), Status::Ok);
        std::string v;
        EXPECT_EQ(e.get_attribute(name, v), Status::Ok);
        values.push_back(v);
    }
    return values;
}

std::string temp_path(const char *name)
{
    return ::testing::TempDir() + "/xml_document_test_" + name;
}

// Binary mode keeps the bytes and their count exactly as given, which the size cap test relies on.
// An empty string works too: fwrite writes 0 bytes and 0 is expected.
void write_file(const std::string &path, const std::string &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

TEST(XmlDocument, SearchFindsDescendantsInDocumentOrder)
{
    Document doc;
    Element root = root_of(doc, kAnimation);
    EXPECT_EQ(root.tag_name(), "ANIMATIONS");

    struct Case {
        const char *tag;
        const char *attribute;
        std::vector<std::string> values;
    };
    // Worked out by reading kAnimation: nested FRAMEs count, the search is
    // case-sensitive, and a deeper CameraTransformation is found too.
    const Case cases[] = {
        {"FRAME", "Name", {"spin", "lift", "inner"}},
        {"CameraTransformation", "Time", {"0", "1"}},
        {"Translation", "x", {"1,5"}},
        {"translation", "Time", {"9"}},
        {"frame", "Name", {}},
        {"ANIMATIONS", "Name", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        NodeList list;
        ASSERT_EQ(root.get_elements_by_tag_name(c.tag, list), Status::Ok);
        // For ANIMATIONS this proves that a search leaves out its starting element: were the root
        // included, the result would hold one empty string, since it has no Name, and would differ
        // from the expected empty vector.
        EXPECT_EQ(attribute_of_all(list, c.attribute), c.values);
    }

    // Searching from an inner element covers only its subtree.
    NodeList frames;
    ASSERT_EQ(root.get_elements_by_tag_name("FRAME", frames), Status::Ok);
    Element lift;
    // Document order gives spin, lift, inner, so index 1 is lift. Its own search must then give
    // inner alone, without lift itself.
    ASSERT_EQ(frames.item(1, lift), Status::Ok);
    NodeList inner;
    ASSERT_EQ(lift.get_elements_by_tag_name("FRAME", inner), Status::Ok);
    EXPECT_EQ(attribute_of_all(inner, "Name"), std::vector<std::string>{"inner"});
    NodeList none;
    // The document holds two of these elements, but both lie below spin. A search that finds
    // nothing is still Ok and gives a list of length 0.
    ASSERT_EQ(lift.get_elements_by_tag_name("CameraTransformation", none), Status::Ok);
    EXPECT_EQ(none.length(), 0u);
}

TEST(XmlDocument, ChildElementsAreTheElementsOneLevelDown)
{
    Document doc;
    Element root = root_of(doc, kAnimation);
    auto tags = [](const NodeList &list) {
        std::vector<std::string> names;
        for (size_t i = 0; i < list.length(); ++i) {
            Element e;
            EXPECT_EQ(list.item(i, e), Status::Ok);
            names.push_back(e.tag_name());
        }
        return names;
    };
    // Read off kAnimation: the comment and the text between elements are
    // not elements, and the inner FRAME is a child of lift, not of the root.
    NodeList children;
    ASSERT_EQ(root.get_child_elements(children), Status::Ok);
    EXPECT_EQ(tags(children), (std::vector<std::string>{"FRAME", "FRAME"}));
    EXPECT_EQ(attribute_of_all(children, "Name"), (std::vector<std::string>{"spin", "lift"}));
    Element spin;
    ASSERT_EQ(children.item(0, spin), Status::Ok);
    NodeList below;
    ASSERT_EQ(spin.get_child_elements(below), Status::Ok);
    EXPECT_EQ(tags(below), (std::vector<std::string>{"CAMERAFRAME", "COMPONENTFRAME"}));
    Element camera;
    ASSERT_EQ(below.item(0, camera), Status::Ok);
    // The same list is filled again, so camera has to be taken out of it first. The new content
    // must replace the two earlier entries, not follow them.
    ASSERT_EQ(camera.get_child_elements(below), Status::Ok);
    // The second CameraTransformation is inside group, one level further down, so it is not listed
    // here.
    EXPECT_EQ(tags(below), (std::vector<std::string>{"CameraTransformation", "group"}));

    NodeList none;
    NodeList steps;
    ASSERT_EQ(root.get_elements_by_tag_name("CameraTransformation", steps), Status::Ok);
    Element step;
    ASSERT_EQ(steps.item(0, step), Status::Ok);
    ASSERT_EQ(step.get_child_elements(none), Status::Ok);
    EXPECT_EQ(none.length(), 0u);
    // A childless element and an empty handle are told apart by status: the first answers Ok with
    // length 0, the second InvalidHandle.
    EXPECT_EQ(Element().get_child_elements(none), Status::InvalidHandle);
}

/* The elements a document holds, and the elements its searches and child
 * listings step over, counted by hand on kAnimation (11 elements). */
TEST(XmlDocument, TheWorkOfTheWalksOverATreeIsCounted)
{
    Document doc;
    EXPECT_EQ(doc.element_count(), 0u);
    EXPECT_EQ(doc.elements_visited(), 0u);
    Element root = root_of(doc, kAnimation);
    EXPECT_EQ(doc.element_count(), 11u);
    EXPECT_EQ(doc.elements_visited(), 0u);
    struct Step {
        const char *what;
        // Running totals, not the cost of one step: 2, then 2 + 10 = 12, then 12 + 2 = 14, then 14
        // + 7 = 21. Inserting or moving a step changes all the totals after it.
        uint64_t visited; // in all, after the step
    } const steps[] = {
        {"children of the root", 2},          // the two frames
        {"search below the root", 12},        // all ten elements below it
        {"children of the first frame", 14},  // its two frames of steps
        {"search below the first frame", 21}, // its seven descendants
    };
    NodeList list;
    Element first;
    for (const Step &step : steps) {
        std::string const what = step.what;
        if (what == "children of the root") {
            ASSERT_EQ(root.get_child_elements(list), Status::Ok);
            // Keeps the spin frame for the last two steps, which is one reason this step has to
            // come first.
            ASSERT_EQ(list.item(0, first), Status::Ok);
        } else if (what == "search below the root") {
            // Only two elements match, yet ten are counted: the count follows the elements walked
            // over, not the matches.
            ASSERT_EQ(root.get_elements_by_tag_name("CameraTransformation", list), Status::Ok);
        } else if (what == "children of the first frame") {
            ASSERT_EQ(first.get_child_elements(list), Status::Ok);
        } else {
            ASSERT_EQ(first.get_elements_by_tag_name("Translation", list), Status::Ok);
        }
        EXPECT_EQ(doc.elements_visited(), step.visited) << what;
    }
    // A new load starts afresh; handles into the old tree count there.
    Element second = root_of(doc, "<a><b/><c><d/></c></a>");
    EXPECT_EQ(doc.element_count(), 4u);
    EXPECT_EQ(doc.elements_visited(), 0u);
    // root still belongs to the replaced tree. Listing its children works, but must leave the new
    // document's count at 0.
    ASSERT_EQ(root.get_child_elements(list), Status::Ok);
    EXPECT_EQ(doc.elements_visited(), 0u);
    ASSERT_EQ(second.get_elements_by_tag_name("d", list), Status::Ok);
    // The search from a steps over b, c and d, which makes 3; the starting element is not counted.
    EXPECT_EQ(doc.elements_visited(), 3u);
    // A failed load leaves nothing to count.
    EXPECT_NE(doc.load_buffer("<a>", 3), Status::Ok);
    EXPECT_EQ(doc.element_count(), 0u);
    EXPECT_EQ(doc.elements_visited(), 0u);
}

TEST(XmlDocument, AttributesReadAsTheirText)
{
    Document doc;
    Element root = root_of(doc, kAnimation);
    NodeList frames;
    ASSERT_EQ(root.get_elements_by_tag_name("COMPONENTFRAME", frames), Status::Ok);
    Element cf;
    ASSERT_EQ(frames.item(0, cf), Status::Ok);
    // The old text is put back before each read, so that a call that left its output untouched
    // would be noticed.
    std::string v = "stale";
    EXPECT_EQ(cf.get_attribute("Target", v), Status::Ok);
    EXPECT_EQ(v, "bolt & nut");
    v = "stale";
    // An absent attribute is not an error: the status is Ok and the text is empty, so a caller
    // cannot tell it from an attribute that is present but empty by this call.
    EXPECT_EQ(cf.get_attribute("init", v), Status::Ok);
    EXPECT_EQ(v, "");
    v = "stale";
    EXPECT_EQ(cf.get_attribute("target", v), Status::Ok) << "names are case-sensitive";
    EXPECT_EQ(v, "");

    // A document type is not read: its entity is not expanded.
    Document dtd;
    Element r = root_of(dtd, "<!DOCTYPE r [<!ENTITY x \"boom\">]><r a=\"&x;\"/>");
    EXPECT_EQ(r.get_attribute("a", v), Status::Ok);
    // Only the absence of the entity's text is required; what the unresolved reference reads as is
    // left open.
    EXPECT_EQ(v.find("boom"), std::string::npos);
}

TEST(XmlDocument, EmptyHandlesAndIndexesOutOfRangeAnswerStatuses)
{
    Element empty;
    NodeList list;
    std::string v = "stale";
    EXPECT_EQ(empty.get_attribute("a", v), Status::InvalidHandle);
    // The output is cleared even when the call fails, so no earlier value survives an error.
    EXPECT_EQ(v, "");
    EXPECT_EQ(empty.get_elements_by_tag_name("a", list), Status::InvalidHandle);
    EXPECT_EQ(empty.tag_name(), "");

    Document doc;
    Element root;
    EXPECT_EQ(doc.document_element(root), Status::InvalidHandle);
    root = root_of(doc, kAnimation);
    ASSERT_EQ(root.get_elements_by_tag_name("FRAME", list), Status::Ok);
    // e starts as a valid handle, so the check after the failed call shows that item() emptied it.
    Element e = root;
    // Three FRAMEs have the indexes 0 to 2, which makes 3 the first one out of range.
    EXPECT_EQ(list.item(3, e), Status::InvalidArgument);
    EXPECT_FALSE(e.valid());
    // The largest size_t value catches a bounds check that adds one to the index, since the sum
    // would wrap round to 0.
    EXPECT_EQ(list.item(static_cast<size_t>(-1), e), Status::InvalidArgument);
}

TEST(XmlDocument, HandlesOutliveTheirDocument)
{
    Element frame;
    NodeList frames;
    {
        Document doc;
        Element root = root_of(doc, kAnimation);
        ASSERT_EQ(root.get_elements_by_tag_name("FRAME", frames), Status::Ok);
        ASSERT_EQ(frames.item(0, frame), Status::Ok);
        std::string other = "<x/>";
        // The first tree loses its document twice: this load replaces it, and then the block's end
        // destroys doc. The handles declared outside must still read the first tree, not the new
        // one.
        ASSERT_EQ(doc.load_buffer(other.data(), other.size()), Status::Ok);
    }
    std::string v;
    EXPECT_EQ(frame.get_attribute("Name", v), Status::Ok);
    EXPECT_EQ(v, "spin");
    EXPECT_EQ(attribute_of_all(frames, "Name"), (std::vector<std::string>{"spin", "lift", "inner"}));
}

TEST(XmlDocument, FailedLoadsLeaveNothingLoaded)
{
    std::string full(kAnimation);
    struct Case {
        const char *name;
        std::string bytes;
        Status status;
    };
    const Case cases[] = {
        {"empty", "", Status::Corrupt},
        {"not xml", "PK\3\4 this is no markup at all", Status::Corrupt},
        {"truncated", full.substr(0, full.size() / 2), Status::Corrupt},
        {"unclosed", "<a><b></a>", Status::Corrupt},
        {"comment only", "<!-- nothing -->", Status::Corrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        // A good document is loaded first, so the checks below show that the failed load dropped
        // it, rather than that nothing was ever there.
        root_of(doc, kAnimation);
        std::string message;
        EXPECT_EQ(doc.load_buffer(c.bytes.data(), c.bytes.size(), &message), c.status);
        EXPECT_FALSE(message.empty());
        EXPECT_FALSE(doc.loaded());
        Element root;
        EXPECT_EQ(doc.document_element(root), Status::InvalidHandle);

        // The same bytes from a file fail the same way.
        std::string path = temp_path("case.xml");
        write_file(path, c.bytes);
        // The buffer failure above emptied doc, so it is filled again to give the file load
        // something to drop.
        root_of(doc, kAnimation);
        EXPECT_EQ(doc.load(path), c.status);
        EXPECT_FALSE(doc.loaded());
        std::remove(path.c_str());
    }

    Document doc;
    root_of(doc, kAnimation);
    // A missing file has its own status, distinct from Corrupt for a file that was read but could
    // not be parsed.
    EXPECT_EQ(doc.load(temp_path("no_such_file.xml")), Status::NotFound);
    EXPECT_FALSE(doc.loaded());

    std::string path = temp_path("good.xml");
    write_file(path, full);
    // The same doc loads again after a failure, and the file route is shown to work with good
    // bytes.
    EXPECT_EQ(doc.load(path), Status::Ok);
    Element root;
    EXPECT_EQ(doc.document_element(root), Status::Ok);
    EXPECT_EQ(root.tag_name(), "ANIMATIONS");
    std::remove(path.c_str());
}

TEST(XmlDocument, CapsOnSizeElementsAndDepth)
{
    using namespace platform::xml;
    // The outermost element counts as level 1: nested(2) gives <d><d></d></d>, two levels deep.
    auto nested = [](size_t depth) {
        std::string s;
        for (size_t i = 0; i < depth; ++i)
            s += "<d>";
        for (size_t i = 0; i < depth; ++i)
            s += "</d>";
        return s;
    };
    // Counting starts at 1 because r is itself an element: flat(3) gives r with two e children,
    // three elements in all.
    auto flat = [](size_t elements) {
        std::string s = "<r>";
        for (size_t i = 1; i < elements; ++i)
            s += "<e/>";
        return s + "</r>";
    };
    struct Case {
        const char *name;
        std::string bytes;
        Status status;
    };
    std::string big(kMaxFileBytes + 1, ' ');
    // Four characters replace four, so the length stays one byte over the cap. The text is a
    // complete element followed by blanks, which leaves its size as the only reason to refuse it.
    big.replace(0, 4, "<r/>");
    // Depth and element count are each tried at the limit and one past it, which pins the caps as
    // inclusive. Exceeding any cap gives OutOfMemory, not Corrupt.
    const Case cases[] = {
        {"deepest allowed", nested(kMaxDepth), Status::Ok},
        {"one level too deep", nested(kMaxDepth + 1), Status::OutOfMemory},
        {"very deep", nested(200000), Status::OutOfMemory},
        {"most elements", flat(kMaxElements), Status::Ok},
        {"one element too many", flat(kMaxElements + 1), Status::OutOfMemory},
        {"one byte too large", big, Status::OutOfMemory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        EXPECT_EQ(doc.load_buffer(c.bytes.data(), c.bytes.size()), c.status);
        EXPECT_EQ(doc.loaded(), c.status == Status::Ok);
    }

    std::string path = temp_path("big.xml");
    write_file(path, big);
    Document doc;
    // The size cap has to hold for files as well as for buffers, with the same status.
    EXPECT_EQ(doc.load(path), Status::OutOfMemory);
    EXPECT_FALSE(doc.loaded());
    std::remove(path.c_str());
}

} // namespace
