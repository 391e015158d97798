/*
 * Tracks nested modal shows as a stack, so that ending an outer one also ends those begun after
 * it, and refuses new shows until that outer one has left.
 */
#include "platform/modal_stack.h"

#include <algorithm>

namespace vt::plat {

ModalStack::Show ModalStack::enter(WindowId window, std::function<void()> end) {
  const bool abandoning =
      std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.abandoned; });
  if (abandoning) return kRefused;
  entries_.push_back({next_, window, std::move(end)});
  return next_++;
}

void ModalStack::leave(Show show) {
  std::erase_if(entries_, [show](const Entry& e) { return e.show == show; });
}

void ModalStack::ended(WindowId window) {
  const auto own = std::find_if(entries_.rbegin(), entries_.rend(), [window](const Entry& e) {
    return e.window == window && !e.ended;
  });
  if (own == entries_.rend()) return;
  own->ended = true;
  // Turns the reverse iterator into an index: for the outermost entry the distance is 1, giving 0.
  const size_t at = static_cast<size_t>(entries_.rend() - own) - 1;
  // Collected first: ending a dialog reports its own endDialog here again.
  std::vector<std::function<void()>> inside;
  for (size_t i = entries_.size(); i-- > at + 1;) {
    if (entries_[i].ended) continue;
    // Marked before its function runs, so the report that function causes finds nothing left to
    // end.
    entries_[i].ended = true;
    inside.push_back(entries_[i].end);
  }
  if (inside.empty()) return;
  entries_[at].abandoned = true;
  for (const std::function<void()>& end : inside) end();
}

}  // namespace vt::plat
