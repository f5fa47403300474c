#include "installer/app/localization.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <string>

#include "installer/engine/installer_failure.h"

namespace installer {
namespace {

// Owned by the application, which keeps it for as long as it translates.
bool installTranslator(QCoreApplication& application, const QLocale& locale, const QString& name,
                       const QString& directory) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(locale, name, "_", directory) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace

bool installLocalization(QCoreApplication& application, const QLocale& locale) {
  setLocalizer([](std::string_view chinese) {
    return QCoreApplication::translate(kTranslationContext, std::string(chinese).c_str())
        .toStdString();
  });
  if (installTranslator(application, locale, "lumogauge", ":/lumogauge/translations")) {
    return true;  // English: Qt's own texts are English already
  }
  // The interface stays Simplified Chinese, whatever the locale: Qt's own texts (the file
  // dialog's labels, buttons and columns) follow it rather than the locale.
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  installTranslator(application, chinese, "qtbase",
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // Without LANG the locale is C: the dialog's dates, sizes and file type names would be
  // English beside Chinese labels.
  if (locale.language() == QLocale::C) QLocale::setDefault(chinese);
  return false;
}

}  // namespace installer
