// Colours, fonts and text of the Qt desktop: the program's 0x00BBGGRR colours and FontSpecs in Qt
// terms, text drawn into program-owned pixels, and the painter given to owner-drawn buttons.
#pragma once

#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/types.h"

class QColor;
class QFont;
class QPainter;
class QPalette;

namespace vt::qtb {

// `colour` is a real colour (not kSystemColour or kTransparent); the top byte is ignored.
QColor toQColor(plat::Colour colour);
plat::Colour fromQColor(const QColor& colour);

// The face asked for as "MS Sans Serif", and the dialog font of every window.
inline constexpr const char* kDialogFace = "Liberation Sans";
inline constexpr int kDialogFontPixels = 10;  // em height

// Vertical pixels per inch of the primary screen, rounded (96 on most desktops and offscreen).
int screenPixelsPerInchY();

// Points the missing faces of the other platform at the ones installed here. Idempotent.
void installFontSubstitutes();
QFont toQFont(const plat::FontSpec& font);
plat::FontMetrics measureFont(const plat::FontSpec& font);

// One line of text with its top-left corner at `at`, clipped to the surface; `background`
// kTransparent leaves the pixels behind the glyphs. Both colours are real colours otherwise.
// Pixels keep a zero top byte.
void drawTextInto(plat::PixelSurface surface, plat::Point at, const std::string& text,
                  const plat::FontSpec& font, plat::Colour foreground, plat::Colour background);

// Paints through `painter`; the bump edge takes its light and shadow from `palette`.
std::unique_ptr<plat::ItemPainter> makeItemPainter(QPainter& painter, const QPalette& palette,
                                                   int pixelsPerInchY);

}  // namespace vt::qtb
