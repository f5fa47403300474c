#include "installer/app/command_line_uninstall.h"

#include <QCoreApplication>

#include <cstdio>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "installer/app/installer_model.h"
#include "installer/app/localization.h"

namespace installer {
namespace {

bool asksForUninstall(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == kUninstallArgument) return true;
  }
  return false;
}

void printLine(std::FILE* stream, const QString& text) {
  std::fprintf(stream, "%s\n", text.toUtf8().constData());
}

}  // namespace

std::optional<int> commandLineUninstall(int argc, char** argv) {
  if (!asksForUninstall(argc, argv)) return std::nullopt;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [%s]\n", argv[0], kUninstallArgument);
    return 2;
  }
  // No display is needed: the core application carries the event loop the operation resumes
  // on, and the model is the window's, so the script and its checks are the window's too.
  QCoreApplication application(argc, argv);
  installLocalization(application);
  InstallerModel model;
  QCoro::waitFor(model.uninstallOperation());
  if (model.hasFailure()) {
    printLine(stderr, model.failureMessage());
    return 1;
  }
  printLine(stdout, model.statusText());
  return 0;
}

}  // namespace installer
