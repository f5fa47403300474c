#pragma once
// The application's texts: the Simplified Chinese text is the key in the context "lumoGauge"
// and is shown when no translation applies; English is shipped.

#include <QCoreApplication>
#include <QLocale>

#include "gauge/client/messages.h"

class QTranslator;

namespace gauge {

/// Loads the translation for `locale` into `application` and returns the language the
/// application then speaks: English when its translation was loaded, Chinese otherwise (the
/// texts' own language). Main thread, before any window exists.
Language installLocalization(QCoreApplication& application, const QLocale& locale = QLocale());

/// Loads the shipped translation for `locale` into `translator`; false when there is none.
bool loadTranslation(QTranslator& translator, const QLocale& locale);

}  // namespace gauge
