// A text as the window's controls draw it, for tests that look for it in a
// picture of a window read back from the X server. Apart from the X11
// tests' own files: the drawing layer's names and Xlib's macros do not mix.
#pragma once

#include <string>

#include "platform/base/geometry.h"
#include "platform/image/image.h"

/* The channel sum below which a pixel of text counts as ink, each channel
 * taken alike (below 3 x kInkedBelow). */
constexpr int kInkedBelow = 110;

/* text drawn black on white in the controls' dialog font (DejaVu Sans at 8
 * points of 96 pixels per inch), 4 pixels from the top left corner, each
 * pixel made black where it is ink and white elsewhere; when bold, struck
 * again a pixel to the right, as the controls draw bold text (a tree's
 * item not seen yet). Empty when the font or the bitmap cannot be made. */
platform::image::Image control_text_picture(std::u16string const &text, bool bold = false);

/* Whether text, as control_text_picture draws it, shows anywhere in
 * picture (a window read back from the X server): every ink pixel of it
 * inked there and nearly every other pixel of its ink's box not. */
bool control_text_shows(platform::image::Image const &picture, std::u16string const &text);

/* Where the text of `text` (a control_text_picture) shows in the box of
 * image: the top left of its ink, each inked pixel of it inked there
 * (channel sum below 3 x kInkedBelow) and nearly every other pixel of its
 * ink's box not; {-1, -1} when nowhere. */
platform::Point find_control_text(platform::image::Image const &image, platform::image::Image const &text,
                                  platform::Rect box);
