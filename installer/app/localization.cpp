#include "installer/app/localization.h"

#include <QLocale>
#include <QTranslator>

#include <string>

#include "installer/engine/installer_failure.h"

namespace installer {

bool installLocalization(QCoreApplication& application, const QLocale& locale) {
  setLocalizer([](std::string_view chinese) {
    return QCoreApplication::translate(kTranslationContext, std::string(chinese).c_str())
        .toStdString();
  });
  // Owned by the application, which keeps it for as long as it translates.
  auto* translator = new QTranslator(&application);
  if (!translator->load(locale, "lumogauge", "_", ":/lumogauge/translations")) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace installer
