#include "helper/runtime/quota_courier_main.h"

int main(int argc, char** argv) {
  // Before anything else, and so before any thread: a thread started earlier would keep the
  // default mask and let SIGTERM kill the process instead of stopping the loop.
  courier::prepareProcessSignals();
  return courier::runEntry(argc, argv);
}
