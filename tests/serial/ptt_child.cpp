// A program that holds the PTT port over the real serial backend, driven through stdin.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "child_modes.h"
#include "platform/qt/qt_serial.h"
#include "tx/ptt_open.h"
#include "tx/ptt_port.h"

namespace vt::testing {

namespace {

// Follows the commands on stdin (see child_modes.h) until "return" or the end of stdin; exits
// for "exit".
template <typename Key>
void followCommands(const Key& key) {
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "key" || command == "release") {
      key(command == "key");
    } else if (command == "exit") {
      std::cout << "ok" << std::endl;
      std::exit(0);
    } else if (command == "return") {
      break;
    }
    std::cout << "ok" << std::endl;
  }
}

}  // namespace

int runPttMethodChild(const char* choiceText) {
  qtb::QtSerialPorts ports;
  PttDevices devices;
  devices.openSerial = [&ports](const std::string& port, plat::LineLevels rest) {
    return ports.openNamed(port, rest);
  };
  // On the heap, so that exit() leaves it alive: the exit guard alone must rest the lines.
  auto opened =
      std::make_unique<PttOpenResult>(openPtt(parsePttChoice(choiceText).choice, devices));
  if (opened->ptt == nullptr) {
    std::cout << "failed " << opened->error << std::endl;
    return 1;
  }
  std::cout << "open" << std::endl;
  followCommands([&](bool keyed) { opened->ptt->setKeyed(keyed); });
  opened.reset();
  std::cout << "ok" << std::endl;
  return 0;
}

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
  followCommands([&](bool keyed) { ptt->setPttLines(keyed); });
  ptt.reset();
  std::cout << "ok" << std::endl;
  return 0;
}

}  // namespace vt::testing
