// GDI pieces of the Windows toolkit: the program's pixel layout, fonts, text into program-owned
// pixels and the painter of owner-drawn buttons.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/types.h"

namespace vt::win32 {

// The program's pixels are 0x00BBGGRR words (the layout of COLORREF); a 32-bit DIB holds
// 0x00RRGGBB words. The same swap converts both ways.
constexpr uint32_t swapRedBlue(uint32_t pixel) {
  return (pixel & 0x0000FF00u) | ((pixel & 0xFFu) << 16) | ((pixel >> 16) & 0xFFu);
}

// A font of the given em height (the character height without internal leading); the caller
// deletes it.
HFONT createFont(const plat::FontSpec& font);

plat::FontMetrics measureFont(const plat::FontSpec& font);

int screenPixelsPerInchY();

// Shows `area` of `surface` at the same place of `dc` (the control's own client area).
void paintSurface(HDC dc, const plat::PixelSurface& surface, const RECT& area);

// One line of text into the program's pixels, top-left corner at `at`, clipped to the surface;
// background kTransparent leaves the pixels behind the glyphs. No antialiasing, so the pixels
// are the two colours given.
void drawTextInto(const plat::PixelSurface& surface, plat::Point at, const std::string& text,
                  const plat::FontSpec& font, plat::Colour foreground, plat::Colour background);

std::unique_ptr<plat::ItemPainter> makeItemPainter(HDC dc);

// The picture of an icon, as an icon handle the caller destroys.
HICON createIcon(const plat::IconImage& icon);

}  // namespace vt::win32
