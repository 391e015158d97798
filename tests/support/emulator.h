// Tests of a cross build run under a user-mode emulator (an arm64 build's tests under qemu-user
// on an amd64 machine); ctest names it in VT_TEST_EMULATOR. Such a machine's kernel cannot start
// a program of the build by itself, so a test that starts one as a child starts it through the
// emulator, and a test that cannot run emulated skips with its reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vt::testing {

// The emulator the tests run under, or empty when they run on their own machine.
inline std::string testEmulator() {
  const char* emulator = std::getenv("VT_TEST_EMULATOR");
  return emulator != nullptr ? emulator : "";
}

// The command line that starts `program` with `args`: the emulator first when there is one.
inline std::vector<std::string> childCommand(const std::string& program,
                                             const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (const std::string emulator = testEmulator(); !emulator.empty()) command.push_back(emulator);
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

}  // namespace vt::testing

// Ends the current test as skipped, with a one-line reason, when it runs under the emulator.
#define VT_SKIP_UNDER_EMULATOR(reason)                                                   \
  if (const std::string vtEmulator = ::vt::testing::testEmulator(); !vtEmulator.empty()) \
  GTEST_SKIP() << "under " << vtEmulator << ": " << (reason)
