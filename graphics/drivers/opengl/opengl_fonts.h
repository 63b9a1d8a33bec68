/*
 * opengl_fonts.h - the OpenGL driver's device fonts: the driver-font slots
 * answered by the GDI font layer (text/gdi_fonts.h), as the GDI driver
 * answers them, over the display's own list of fonts defined by name.
 */
#pragma once

struct tt_display;
struct tt_driver_actions;

/* Writes the driver-font slots (default fonts, enumeration, defining,
 * loading, freeing, measuring, glyph rendering and the GDI driver's name
 * choice) into a table being filled. */
void opengl_install_font_actions(tt_driver_actions *actions);

/* Frees what the font slots keep for the display (its fonts defined by
 * name); stop_device calls it. */
void opengl_release_fonts(tt_display *display);
