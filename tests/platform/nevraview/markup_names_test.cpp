/*
 * Which files beside a document the viewer reads as its markup: the names
 * the add-in saves under, the names a person types into the save dialog,
 * and the near misses that belong to another document or are no markup.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/nevraview/markup_loader.h"

namespace {

struct NameCase {
    char const *file;
    char const *document;
    bool read;
};

TEST(MarkupNamesTest, TheStemWithOrWithoutTheExtensionAndAReviewName)
{
    NameCase const cases[] = {
        // What the add-in saves under, and one review's file.
        {"two_boxes-tsf.All Reviews.markup", "two_boxes.tsf", true},
        {"two_boxes-tsf.Ann.markup", "two_boxes.tsf", true},
        {"two_boxes.Ann.markup", "two_boxes.tsf", true},
        {"two_boxes.tsf.markup", "two_boxes.tsf", true},
        // The document's name typed into the save dialog, which adds the
        // extension.
        {"two_boxes.markup", "two_boxes.tsf", true},
        {"two_boxes-tsf.markup", "two_boxes.tsf", true},
        // The stem ends at the first dot, the extension starts after the last.
        {"part.markup", "part.v2.tsf", true},
        {"part-tsf.x.y.markup", "part.v2.tsf", true},
        {"part-v2.markup", "part.v2.tsf", false},
        {"part.markup", "part", true},
        {"part-.markup", "part", false},
        // Another document's, or no markup at all.
        {"two_boxes2.markup", "two_boxes.tsf", false},
        {"two_boxes_old.markup", "two_boxes.tsf", false},
        {"two_boxes-vprt.markup", "two_boxes.tsf", false},
        {"two_boxes-tsfx.markup", "two_boxes.tsf", false},
        {"two.markup", "two_boxes.tsf", false},
        {"two_boxes..markup", "two_boxes.tsf", false},
        {"two_boxes-tsf..markup", "two_boxes.tsf", false},
        {"two_boxes.markup.bak", "two_boxes.tsf", false},
        {"two_boxes.tsf", "two_boxes.tsf", false},
        {".markup", "two_boxes.tsf", false},
        {"", "two_boxes.tsf", false},
        // A document without a stem has no markup beside it.
        {".markup", ".tsf", false},
        {"-tsf.markup", ".tsf", false},
    };
    for (NameCase const &c : cases)
        EXPECT_EQ(IsMarkupOfDocument(c.file, c.document), c.read) << '"' << c.file << "\" beside \"" << c.document
                                                                  << '"';
}

} // namespace
