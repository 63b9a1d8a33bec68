// Setting rendering options on a segment in the attribute tests: a text
// parsed by the rendering-options module's own parser and stored through
// its own merge, so that the records are the module's, freed, read and
// merged by its own routines.
#pragma once

#include <gtest/gtest.h>

#include "attributes/rendering_options.h"

#include "attributes/attributes.h"
#include "database/segments.h"

namespace attribute_testing {

/* Sets the rendering options of `text` on a segment after `adjust` has
 * changed the parsed record (for settings no option word gives). */
template <typename Adjust>
void set_rendering_options(tt_segment *segment, const char *text, Adjust adjust)
{
    tt_rendering_options parsed;
    uint32_t debug_pair[2];
    ASSERT_TRUE(parse_rendering_options_text(text, &parsed, debug_pair)) << text;
    adjust(parsed);
    set_segment_attribute(&segment->header, tt_set_request{TYPE_RENDERING_OPTIONS, merge_rendering_options, &parsed});
    release_rendering_texts(&parsed);
}

inline void set_rendering_options(tt_segment *segment, const char *text)
{
    set_rendering_options(segment, text, [](tt_rendering_options &) {});
}

} // namespace attribute_testing
