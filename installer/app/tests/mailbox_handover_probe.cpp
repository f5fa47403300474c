// mailbox_handover_probe MAILBOX: hands MAILBOX over as the installer does and prints "ok" or
// the failure's case name. Each hand-over test runs it with an environment of its own, since
// GIO reads the session bus and the XDG directories once per process.

#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "installer/app/mailbox_handover.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) return 2;
  auto opened = QCoro::waitFor(installer::openMailbox(argv[1]));
  std::printf("%s\n", opened ? "ok" : std::string(installer::caseName(opened.error())).c_str());
  return 0;
}
