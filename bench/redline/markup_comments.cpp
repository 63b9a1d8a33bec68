// markup_comments.cpp - the comment tree of the markup benchmarks.
#include "bench/redline/markup_comments.h"

#include <vector>

#include "graphics/manager/EString.h"

namespace markup_comments {

// Every open is paired with a close, so the manager's open segment is the same on return as on
// entry; an early return added between them would break that.
void write_reviews(ITolvarManager *manager, TC_Key owner)
{
    manager->TC_Open_Segment_By_Key(owner);
    manager->TC_Open_Segment("Reviews");
    char const *const reviewers[] = {"NAME-Ann", "NAME-Bob"};
    for (int r = 0; r < 2; ++r) {
        manager->TC_Open_Segment(("Review" + std::to_string(r + 1)).c_str());
        manager->TC_Open_Segment("Info");
        manager->TC_Insert_Text(0, 0, 0, EString(reviewers[r]));
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
    }
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
}

void write_comments(ITolvarManager *manager, TC_Key sheet_reviews, int count, std::string const &parent_prefix,
                    Naming const &naming, int reviews)
{
    // A count below 1 would make i % reviews divide by zero and leave the two vectors without a
    // slot to index.
    if (reviews < 1)
        reviews = 1;
    manager->TC_Open_Segment_By_Key(sheet_reviews);
    std::vector<int> numbers(static_cast<size_t>(reviews), 0);
    std::vector<std::string> previous(static_cast<size_t>(reviews));
    for (int i = 0; i < count; ++i) {
        // With two reviews, i = 9 gives review 2 and number 5, so numbered is "2-5"; previous[1]
        // then holds "comment2-4", which this reply names as its parent.
        int const review = i % reviews + 1;
        int const number = ++numbers[review - 1];
        std::string const numbered = std::to_string(review) + "-" + std::to_string(number);
        // The number and the time come from i alone, so every run writes the same options.
        std::string options = "review=reviews/review" + std::to_string(review) +
                              ",commentnumber=" + std::to_string(i + 1) +
                              ",datetime=" + std::to_string(1700000000 + i);
        // Every tenth comment answers the one of its review before it.
        if (i % 10 == 9 && !previous[review - 1].empty())
            options += ",parentpath=\"" + parent_prefix + "/" + previous[review - 1] + "\"";
        manager->TC_Open_Segment((naming.name + numbered).c_str());
        manager->TC_Set_User_Options(options.c_str());
        manager->TC_Open_Segment("Title");
        // Hides the title's text only: the setting is made inside "Title", so the line in "line_1"
        // keeps its own visibility.
        manager->TC_Set_Visibility("off");
        manager->TC_Insert_Text(0, 0, 0, EString((naming.title + std::to_string(i + 1)).c_str()));
        manager->TC_Close_Segment();
        manager->TC_Open_Segment("Description");
        manager->TC_Set_Visibility("off");
        manager->TC_Insert_Text(
            0, 0, 0,
            EString(("Description of comment " + std::to_string(i + 1) + ": the edge here is too sharp").c_str()));
        manager->TC_Close_Segment();
        manager->TC_Open_Segment("line_1");
        // The start repeats every 100 comments: i = 250 gives x = 0.5 and a line ending at 1.0.
        float const x = static_cast<float>(i % 100) * 0.01f;
        manager->TC_Insert_Line(x, 0, 0, x + 0.5f, 0.5f, 0);
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        // Kept in lower case whatever naming.name holds, so a reply's path matches its parent only
        // if naming.name spells "comment" in some case.
        previous[review - 1] = "comment" + numbered;
    }
    manager->TC_Close_Segment();
}

} // namespace markup_comments
