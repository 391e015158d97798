// The PTT methods through Hamlib and libgpiod, for programs that have them (not the Windows one).
#pragma once

#include <string>
#include <vector>

#include "tx/ptt_open.h"

namespace vt {

// cat, rigctld, cm108 or gpio; any other method fails. Fits PttDevices::openRadio.
PttOpenResult openRadioPtt(const PttChoice& choice);

// --list-rigs: Hamlib's radio models, one line each, by number.
std::vector<std::string> radioModelLines();

}  // namespace vt
