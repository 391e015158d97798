// A program that holds the PTT port over the real serial backend, driven through stdin.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "child_modes.h"
#include "platform/qt/qt_serial.h"
#include "tx/ptt_port.h"

namespace vt::testing {

int runPttChild(int portNumber) {
  qtb::QtSerialPorts ports;
  // On the heap, so that exit() leaves it alive: the exit guard alone must release the lines.
  auto ptt = std::make_unique<PttPort>(ports);
  ptt->pttPortNumber = portNumber;
  if (!ptt->openPttPort()) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  ptt->setPttLines(false);
  std::cout << "open" << std::endl;
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "key" || command == "release") {
      ptt->setPttLines(command == "key");
    } else if (command == "exit") {
      std::cout << "ok" << std::endl;
      std::exit(0);
    } else if (command == "return") {
      break;
    }
    std::cout << "ok" << std::endl;
  }
  ptt.reset();
  std::cout << "ok" << std::endl;
  return 0;
}

}  // namespace vt::testing
