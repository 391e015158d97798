/*
 * Sends a PTT choice to the Hamlib or GPIO opener according to its method, and turns serial or no
 * PTT into an error result that names the choice.
 */
#include "tx/radio/radio_ptt.h"

#include "tx/radio/gpio_ptt.h"
#include "tx/radio/hamlib_ptt.h"

namespace vt {

PttOpenResult openRadioPtt(const PttChoice& choice) {
  switch (choice.method) {
    case PttMethod::Cat:
    case PttMethod::Rigctld:
    case PttMethod::Cm108:
      return openHamlibPtt(choice);
    case PttMethod::Gpio:
      return openGpioPtt(choice);
    case PttMethod::None:
    case PttMethod::Serial:
      break;
  }
  return {nullptr, choice.text() + " is not a Hamlib or GPIO method"};
}

std::vector<std::string> radioModelLines() {
  return hamlibModelLines();
}

}  // namespace vt
