// The test runner, and the child processes the tests start from this same executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "child_modes.h"

// Gives each process one role. The name in argv[0] is tested first, then a flag in argv[1] with an
// exact argument count selects a child mode, whose return value becomes the exit status. Anything
// else, a flag with the wrong count included, falls through to GoogleTest and runs the tests.
int main(int argc, char** argv) {
  if (vt::testing::isFakeToolName(argv[0])) return vt::testing::runFakeTool(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], vt::testing::kPttChildFlag) == 0) {
    return vt::testing::runPttChild(std::atoi(argv[2]));
  }
  if (argc == 3 && std::strcmp(argv[1], vt::testing::kPttMethodChildFlag) == 0) {
    return vt::testing::runPttMethodChild(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], vt::testing::kLineChildFlag) == 0) {
    return vt::testing::runLineChild(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], vt::testing::kOperatorChildFlag) == 0) {
    return vt::testing::runOperatorChild(std::atoi(argv[2]));
  }
  if (argc == 2 && std::strcmp(argv[1], vt::testing::kTimelineChildFlag) == 0) {
    return vt::testing::runTimelineChild();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
