/*
 * Draws and measures with short-lived GDI objects and carries pixels between program-owned memory
 * and device contexts. GDI never works on a surface directly: the wanted rectangle is clipped,
 * copied into top-down 32-bit rows with red and blue swapped, and for text swapped back
 * afterwards. Fonts and bitmaps are selected in an inner scope, so the earlier object is back in
 * the context before the new one is deleted. No state is kept between calls.
 */
#include "platform/win32/win32_gdi.h"

#include <windows.h>

#include <algorithm>

namespace vt::win32 {

namespace {

// A device context of the screen's kind for measuring and for drawing into memory bitmaps.
class MemoryDc {
 public:
  // The new context holds only a one-by-one monochrome bitmap: enough for measuring text, but
  // drawing needs a bitmap selected first.
  MemoryDc() : dc_(CreateCompatibleDC(nullptr)) {}
  ~MemoryDc() { DeleteDC(dc_); }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// Selects a GDI object into a device context for one scope.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  // Restoring comes before the caller's DeleteObject, since a GDI object must not be deleted while
  // it is selected.
  ~Selected() { SelectObject(dc_, previous_); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// At 32 bits a pixel the rows need no padding, so row y starts exactly y * width words into the
// buffer.
BITMAPINFO topDownInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Borrows the device context and never releases it, so the painter must not outlive the paint
// request that supplied it.
class GdiItemPainter final : public plat::ItemPainter {
 public:
  explicit GdiItemPainter(HDC dc) : dc_(dc) {}

  void fillRect(const plat::Rect& r, plat::Colour colour) override {
    const RECT area{r.x, r.y, r.right(), r.bottom()};
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(colour));
    FillRect(dc_, &area, brush);
    DeleteObject(brush);
  }
  void drawCentredText(const plat::Rect& r, const std::string& text, const plat::FontSpec& font,
                       plat::Colour colour) override {
    HFONT handle = createFont(font);
    {
      const Selected selected(dc_, handle);
      SetBkMode(dc_, TRANSPARENT);
      SetTextColor(dc_, static_cast<COLORREF>(colour));
      RECT area{r.x, r.y, r.right(), r.bottom()};
      // DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX shows '&' as itself, and
      // DT_NOCLIP lets text that is too wide run past the rectangle.
      DrawTextA(dc_, text.c_str(), static_cast<int>(text.size()), &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    }
    DeleteObject(handle);
  }
  void drawBumpEdge(const plat::Rect& r) override {
    RECT area{r.x, r.y, r.right(), r.bottom()};
    DrawEdge(dc_, &area, EDGE_BUMP, BF_RECT);
  }
  int pixelsPerInchY() const override { return GetDeviceCaps(dc_, LOGPIXELSY); }

 private:
  HDC dc_;
};

// Draws with the font selected into `dc`.
void drawTextWithFont(HDC dc, const plat::PixelSurface& surface, plat::Point at,
                      const std::string& text, plat::Colour foreground, plat::Colour background) {
  SIZE extent{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  // Only the part of the text box inside the surface is processed. With at.x = -5, a text 40 wide
  // and a surface 100 wide, left is 0, right is 35 and the bitmap is 35 wide.
  const int left = std::max(at.x, 0);
  const int top = std::max(at.y, 0);
  const int right = std::min<int>(at.x + extent.cx, surface.width);
  const int bottom = std::min<int>(at.y + extent.cy, surface.height);
  if (left < right && top < bottom) {
    const int width = right - left;
    const int height = bottom - top;
    const BITMAPINFO info = topDownInfo(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
      auto* pixels = static_cast<uint32_t*>(bits);
      const auto surfaceRow = [&](int x, int y) {
        return surface.pixels + static_cast<size_t>(top + y) * surface.width + left + x;
      };
      // The surface's present pixels go in first because the whole rectangle is copied back later;
      // without them, a transparent background would return the bitmap's initial contents around
      // the glyphs.
      for (int y = 0; y < height; ++y) {
        std::transform(surfaceRow(0, y), surfaceRow(width, y),
                       pixels + static_cast<ptrdiff_t>(y) * width, swapRedBlue);
      }
      {
        const Selected bitmapSelected(dc, bitmap);
        SetTextColor(dc, static_cast<COLORREF>(foreground));
        if (background == plat::kTransparent) {
          SetBkMode(dc, TRANSPARENT);
        } else {
          SetBkMode(dc, OPAQUE);
          SetBkColor(dc, static_cast<COLORREF>(background));
        }
        // The origin is relative to the clipped bitmap and may be negative: -5 - 0 = -5 in the
        // case above, which cuts off the first five columns.
        TextOutA(dc, at.x - left, at.y - top, text.c_str(), static_cast<int>(text.size()));
        // GDI may batch drawing calls, so they must be completed before the bitmap's memory is
        // read directly.
        GdiFlush();
      }
      for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * width;
        std::transform(row, row + width, surfaceRow(0, y), swapRedBlue);
      }
      // This also frees the memory behind `pixels`, so the copy back has to come first.
      DeleteObject(bitmap);
    }
  }
}

}  // namespace

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

HFONT createFont(const plat::FontSpec& font) {
  // The minus sign selects by em height; a positive number would mean the cell height, internal
  // leading included. If the face is missing, GDI substitutes another font rather than failing.
  return CreateFontA(-font.pixelHeight, 0, 0, 0, font.weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, font.face.c_str());
}

plat::FontMetrics measureFont(const plat::FontSpec& font) {
  const MemoryDc dc;
  HFONT handle = createFont(font);
  TEXTMETRICA metrics{};
  SIZE letters{};
  {
    const Selected selected(dc.get(), handle);
    GetTextMetricsA(dc.get(), &metrics);
    // The dialog manager's average, not tmAveCharWidth: the two differ for "MS Sans Serif"
    // (5 and 6 pixels at 8 points), and dialog units follow the letters'.
    GetTextExtentPoint32A(dc.get(), kLetters, 52, &letters);
  }
  DeleteObject(handle);
  // The last value is the 52-letter width divided by 52, rounded to nearest: 286 gives 11, then 12
  // / 2 = 6, while 270 gives 10, then 11 / 2 = 5.
  return {static_cast<int>(metrics.tmHeight), static_cast<int>(metrics.tmExternalLeading),
          static_cast<int>((letters.cx / 26 + 1) / 2)};
}

int screenPixelsPerInchY() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

void paintSurface(HDC dc, const plat::PixelSurface& surface, const RECT& area) {
  const int left = std::max<int>(area.left, 0);
  const int top = std::max<int>(area.top, 0);
  const int right = std::min<int>(area.right, surface.width);
  const int bottom = std::min<int>(area.bottom, surface.height);
  if (surface.pixels == nullptr || left >= right || top >= bottom) return;
  const int width = right - left;
  const int height = bottom - top;
  std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uint32_t* from = surface.pixels + static_cast<size_t>(top + y) * surface.width + left;
    std::transform(from, from + width, rows.begin() + static_cast<ptrdiff_t>(y) * width,
                   swapRedBlue);
  }
  const BITMAPINFO info = topDownInfo(width, height);
  // The buffer holds just the clipped piece, so the source starts at 0, 0 while the destination
  // keeps left and top.
  SetDIBitsToDevice(dc, left, top, width, height, 0, 0, 0, height, rows.data(), &info,
                    DIB_RGB_COLORS);
}

void drawTextInto(const plat::PixelSurface& surface, plat::Point at, const std::string& text,
                  const plat::FontSpec& font, plat::Colour foreground, plat::Colour background) {
  if (surface.pixels == nullptr || text.empty()) return;
  const MemoryDc dc;
  HFONT handle = createFont(font);
  {
    // The font stays selected while the helper selects its bitmap, as a context holds one object
    // of each kind.
    const Selected fontSelected(dc.get(), handle);
    drawTextWithFont(dc.get(), surface, at, text, foreground, background);
  }
  DeleteObject(handle);
}

std::unique_ptr<plat::ItemPainter> makeItemPainter(HDC dc) {
  return std::make_unique<GdiItemPainter>(dc);
}

HICON createIcon(const plat::IconImage& icon) {
  const int side = plat::IconImage::kSide;
  // Too few pixels give a null handle, because GDI would otherwise read beyond the buffer.
  if (icon.pixels.size() < static_cast<size_t>(side) * side) return nullptr;
  std::vector<uint32_t> colours(icon.pixels.size());
  std::transform(icon.pixels.begin(), icon.pixels.end(), colours.begin(), swapRedBlue);
  const BITMAPINFO info = topDownInfo(side, side);
  HDC screen = GetDC(nullptr);
  HBITMAP colour =
      CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, colours.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // One bit per pixel, and a zero bit lets the colour bitmap show, so the whole square is opaque.
  const std::vector<uint8_t> opaque(static_cast<size_t>(side) * side / 8, 0);
  HBITMAP mask = CreateBitmap(side, side, 1, 1, opaque.data());
  ICONINFO parts{TRUE, 0, 0, mask, colour};
  HICON result = CreateIconIndirect(&parts);
  // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it succeeded.
  DeleteObject(mask);
  DeleteObject(colour);
  return result;
}

}  // namespace vt::win32
