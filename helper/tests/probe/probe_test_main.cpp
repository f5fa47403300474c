#include <csignal>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // As in the helper: a write to a child that has gone must fail with EPIPE, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
