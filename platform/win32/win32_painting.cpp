// Painting: the graphic control, owner-drawn buttons, fonts and text into the program's pixels.
#include "platform/win32/win32_toolkit_impl.h"

#include "platform/win32/win32_gdi.h"

namespace vt::win32 {

LRESULT CALLBACK graphicProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return TRUE;  // the paint covers everything
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      const auto* c = reinterpret_cast<const Control*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
      if (c != nullptr && c->surface.pixels != nullptr) {
        paintSurface(dc, c->surface, paint.rcPaint);
      } else {
        FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
      }
      EndPaint(hwnd, &paint);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

INT_PTR Win32Toolkit::Impl::drawItem(Window& w, const DRAWITEMSTRUCT& item) {
  const Control* c = w.control(static_cast<int>(item.CtlID));
  if (c != nullptr && item.CtlType == ODT_COMBOBOX) return drawListItem(*c, item);
  if (c == nullptr || c->spec.kind != ControlKind::OwnerDrawButton) return FALSE;
  const std::unique_ptr<plat::ItemPainter> painter = makeItemPainter(item.hDC);
  plat::DrawAction action = plat::DrawAction::DrawEntire;
  if (item.itemAction == ODA_FOCUS) action = plat::DrawAction::Focus;
  if (item.itemAction == ODA_SELECT) action = plat::DrawAction::Select;
  const RECT& r = item.rcItem;
  plat::DrawItem draw{
      c->spec.id, action, {r.left, r.top, r.right - r.left, r.bottom - r.top}, painter.get()};
  deliver(w.id, {plat::kMsgDrawItem, static_cast<uint64_t>(c->spec.id),
                 reinterpret_cast<intptr_t>(&draw)});
  return TRUE;
}

void Win32Toolkit::bindGraphic(WindowId window, int id, plat::PixelSurface surface) {
  Control* c = impl_->control(window, id);
  if (c == nullptr || c->spec.kind != ControlKind::Graphic) return;
  c->surface = surface;
  InvalidateRect(c->hwnd, nullptr, FALSE);
}

// A full redraw shows some 1,800 boxes one at a time; a paint of its own for each would cost more
// than the queue of sound lasts (a paint costs milliseconds under Wine). So a handler's repaints
// gather into one area per control, painted when the handler returns.
void Win32Toolkit::repaintGraphic(WindowId window, int id, const plat::Rect& area) {
  const Control* c = impl_->control(window, id);
  if (c == nullptr || c->spec.kind != ControlKind::Graphic || area.empty()) return;
  const RECT r{area.x, area.y, area.right(), area.bottom()};
  const auto [it, added] = impl_->pendingPaints.try_emplace({window, id}, r);
  if (!added) UnionRect(&it->second, &it->second, &r);
  if (impl_->handlersRunning == 0) impl_->paintPending();
}

void Win32Toolkit::Impl::paintPending() {
  const std::map<std::pair<WindowId, int>, RECT> areas = std::move(pendingPaints);
  pendingPaints.clear();
  for (const auto& [key, area] : areas) {
    const Control* c = control(key.first, key.second);
    if (c == nullptr) continue;  // gone with its window meanwhile
    InvalidateRect(c->hwnd, &area, FALSE);
    UpdateWindow(c->hwnd);  // paints now, before returning
  }
}

int Win32Toolkit::pixelsPerInchY() const {
  return screenPixelsPerInchY();
}

plat::FontSpec Win32Toolkit::dialogFont() const {
  return {kDialogFace, MulDiv(kDialogPoints, screenPixelsPerInchY(), 72), FW_NORMAL};
}

plat::FontMetrics Win32Toolkit::fontMetrics(const plat::FontSpec& font) const {
  return measureFont(font);
}

void Win32Toolkit::drawText(plat::PixelSurface surface, plat::Point at, const std::string& text,
                            const plat::FontSpec& font, plat::Colour foreground,
                            plat::Colour background) {
  if (foreground < 0) foreground = systemColour(plat::SystemColour::WindowText);
  if (background == plat::kSystemColour) background = systemColour(plat::SystemColour::Window);
  drawTextInto(surface, at, text, font, foreground, background);
}

}  // namespace vt::win32
