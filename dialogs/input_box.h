// A small modal prompt with an editable drop-down list and Accept, Cancel and Clear buttons.
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace vt {

// Returns the accepted text, or empty text when the operator cancelled. Only one box can be
// open at a time. `itemHints[i]`, where given and not empty, is shown beside item i in the
// dropped list only; it is never part of the answer.
std::string InputBox(plat::Toolkit& toolkit, const std::string& prompt,
                     const std::string& initialText, const std::vector<std::string>& items,
                     const std::string& caption, const std::vector<std::string>& itemHints = {});

}  // namespace vt
