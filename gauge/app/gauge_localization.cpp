#include "gauge/app/gauge_localization.h"

#include <QTranslator>

namespace gauge {

bool loadTranslation(QTranslator& translator, const QLocale& locale) {
  return translator.load(locale, "lumogauge_app", "_", ":/lumogauge-app/translations");
}

Language installLocalization(QCoreApplication& application, const QLocale& locale) {
  // Owned by the application, which keeps it for as long as it translates.
  auto* translator = new QTranslator(&application);
  if (!loadTranslation(*translator, locale)) {
    delete translator;
    return Language::chinese;
  }
  // Only English is shipped.
  return QCoreApplication::installTranslator(translator) ? Language::english : Language::chinese;
}

}  // namespace gauge
