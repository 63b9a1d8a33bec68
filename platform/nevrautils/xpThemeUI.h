/*
 * xpThemeUI.h - whether the windows of the viewer are drawn with visual
 * styles (themes). Our window layer (platform/ui) draws every control in
 * its one plain form, without visual styles, so the flag is always clear;
 * panes that draw their frames differently under a theme take the plain
 * way.
 */
#pragma once

class xpThemeUI_c {
public:
    /* Whether visual styles are in use: never here. */
    bool IsThemed() const { return false; }
};
