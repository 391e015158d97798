// PTT through Hamlib: a radio's own PTT command over its CAT port (cat), a running rigctld
// (rigctld: Hamlib's network model), or a CM108/CM119 interface's GPIO (cm108: Hamlib's dummy
// radio with its CM108 PTT).
//
// Every Hamlib call runs on the method's DeviceWorker: a radio or a rigctld that stops answering
// fails the call after kPttAnswerMs and never holds up the user-interface thread longer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tx/ptt_open.h"
#include "tx/radio/device_worker.h"

namespace vt {

// The choice's method must be cat, rigctld or cm108. Opens the rig and releases PTT.
PttOpenResult openHamlibPtt(const PttChoice& choice);

// Hamlib's radio models, one line each ("  1035  Yaesu  FT-991  20221205.0  Stable"), by number.
std::vector<std::string> hamlibModelLines();

}  // namespace vt
