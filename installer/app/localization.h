#pragma once
// The installer's texts: the Simplified Chinese text is the key in the one context
// "lumoGauge" and is shown when no translation applies.

#include <QCoreApplication>
#include <QLocale>

namespace installer {

inline constexpr const char* kTranslationContext = "lumoGauge";

/// Loads the translation for the user's locale (English is shipped) into `application`,
/// and points the engine's localizer at the same lookup. Without one, the interface is
/// Chinese and Qt's own texts ("qtbase", from the system's Qt translations) are loaded in
/// Simplified Chinese, so that the file dialogs speak the interface's language; when the locale
/// is C (no LANG), the default locale becomes Simplified Chinese too, for the dialogs' dates,
/// sizes and file type names. Returns
/// whether the locale's translation was loaded. Call once on the main thread before any other
/// thread exists.
bool installLocalization(QCoreApplication& application, const QLocale& locale = QLocale());

}  // namespace installer
