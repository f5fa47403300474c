// The shipped English translation and the Chinese fallback, through Qt and the engine.

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <gtest/gtest.h>

#include "installer/app/localization.h"
#include "installer/engine/installer_failure.h"
#include "installer/engine/installer_proxy.h"

namespace {

using installer::InstallerFailure;

// Installs the localization for a chosen QLocale, then reads texts back through the engine's
// functions and through Qt's own translate call, since both have to follow the same choice.
// Translators and the engine's localizer belong to the whole process, so the fixture removes them
// after each test. The list below is kept by hand: a failure not added to it goes unchecked.
constexpr InstallerFailure kAllFailures[] = {
    InstallerFailure::cliMissing,       InstallerFailure::configMissing,
    InstallerFailure::signInMissing,    InstallerFailure::invalidProxy,
    InstallerFailure::automaticProxy,   InstallerFailure::filesMissing,
    InstallerFailure::invalidSignature, InstallerFailure::installFailed,
    InstallerFailure::uninstallFailed,  InstallerFailure::appMissing,
};

class Localization : public ::testing::Test {
 protected:
  void TearDown() override {
    // Finds translators as children of the application. The returned list is separate, so deleting
    // them during the loop does not disturb it.
    for (auto* translator : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
    installer::setLocalizer({});
  }
};

TEST_F(Localization, EnglishLocaleTranslatesEveryEngineText) {
  ASSERT_TRUE(
      installer::installLocalization(*qApp, QLocale(QLocale::English, QLocale::UnitedStates)));
  EXPECT_EQ(installer::errorDescription(InstallerFailure::appMissing),
            "The helper is installed. Install lumoGauge first, then click “Back to lumoGauge”.");
  // A text without a translation falls back to Chinese, so being equal to the Chinese message
  // reveals a gap.
  for (auto failure : kAllFailures) {
    EXPECT_NE(installer::errorDescription(failure), installer::chineseMessage(failure))
        << installer::caseName(failure);
  }
  EXPECT_EQ(installer::title(installer::InstallerProxyMode::system), "Use the system proxy");
  EXPECT_EQ(installer::title(installer::InstallerProxyMode::manual), "Enter a proxy address");
  EXPECT_EQ(installer::title(installer::InstallerProxyMode::direct), "No proxy");
  EXPECT_EQ(QCoreApplication::translate("lumoGauge", "助手已就绪。你可以关闭此窗口。"),
            "The helper is ready. You can close this window.");
}

TEST_F(Localization, WithoutLangTheFileDialogsFollowChineseFormats) {
  const QLocale before;
  EXPECT_FALSE(installer::installLocalization(*qApp, QLocale::c()));
  const QLocale formats;
  QLocale::setDefault(before);
  EXPECT_EQ(formats.language(), QLocale::Chinese);
  EXPECT_EQ(formats.territory(), QLocale::China);
}

TEST_F(Localization, AChosenLocaleKeepsItsOwnFormats) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_FALSE(installer::installLocalization(*qApp, QLocale(QLocale::German, QLocale::Germany)));
  const QLocale formats;
  QLocale::setDefault(before);
  EXPECT_EQ(formats.language(), QLocale::German);
}

TEST_F(Localization, ChineseLocaleShowsTheChineseText) {
  // False means no translation was installed; the Chinese source texts then show as they are.
  EXPECT_FALSE(installer::installLocalization(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
  EXPECT_EQ(installer::errorDescription(InstallerFailure::cliMissing),
            installer::chineseMessage(InstallerFailure::cliMissing));
  EXPECT_EQ(installer::title(installer::InstallerProxyMode::direct), "不设置代理");
}

}  // namespace
