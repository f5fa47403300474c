// The real picker: Qt's file dialog with the options asked for, answered as a user would.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "installer/app/file_picker.h"
#include "installer/app/localization.h"
#include "installer/engine/installer_failure.h"
#include "tests/support/test_support.h"

namespace {

using installer::FilePickerRequest;

// Runs `answer` on the dialog once it is shown modally.
void whenDialogShown(std::function<void(QFileDialog&)> answer) {
  // A zero timer fires on the next pass of an event loop, here the one the modal dialog runs. It
  // must be armed before choose, which blocks until the dialog has been answered.
  QTimer::singleShot(0, [answer = std::move(answer)] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no modal file dialog";
      // Closing the windows lets a blocked choose return, so the test fails instead of hanging.
      for (auto* widget : QApplication::topLevelWidgets()) widget->close();
      return;
    }
    answer(*dialog);
  });
}

TEST(QtFilePicker, ProgramPanelShowsHiddenFilesAndReturnsTheChoice) {
  testsupport::TempDir dir;
  // The leading dot makes the file hidden, which is what the Hidden filter check below is about.
  testsupport::writeFile(dir / ".claude-hidden", "#!/bin/sh\n", 0755);
  FilePickerRequest request{"选择官方 Claude Code 程序", "选择", std::nullopt, false, dir.path()};
  whenDialogShown([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "选择官方 Claude Code 程序");
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "选择");
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(dialog.filter().testFlag(QDir::Hidden));
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), dir.path());
    // The request carries no message (std::nullopt), so no label with that object name may exist.
    EXPECT_EQ(dialog.findChild<QLabel*>("message"), nullptr);
    dialog.selectFile(QString::fromStdString(dir / ".claude-hidden"));
    // QFileDialog::accept is protected, so it is called by name through the meta-object system.
    QMetaObject::invokeMethod(&dialog, "accept");  // as the accept button does
  });
  // The answer captures locals by reference; that works because it runs inside this call, while
  // they are still alive.
  auto answer = installer::QtFilePicker().choose(request);
  EXPECT_TRUE(answer.confirmed);
  EXPECT_EQ(answer.path, dir / ".claude-hidden");
}

// Cancelling must yield neither a confirmation nor a path: InstallerModel::selectProfile returns
// early on either and keeps the current directory.
TEST(QtFilePicker, LoginDirectoryPanelChoosesDirectoriesAndCanBeCancelled) {
  testsupport::TempDir dir;
  FilePickerRequest request{"选择 Claude 登录目录", "选择", "请选择包含 .claude.json 的目录。",
                            true, dir.path()};
  whenDialogShown([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
    auto* message = dialog.findChild<QLabel*>("message");
    // A missing label compares as an empty string, so the check fails with a readable message
    // instead of dereferencing null.
    EXPECT_EQ(message ? message->text() : QString(), "请选择包含 .claude.json 的目录。");
    dialog.reject();
  });
  auto answer = installer::QtFilePicker().choose(request);
  EXPECT_FALSE(answer.confirmed);
  EXPECT_FALSE(answer.path.has_value());
}

// The interface is Chinese, and so are Qt's own parts of the dialog; each column shows its text
// whole.
TEST(QtFilePicker, SpeaksChineseAndFitsItsColumns) {
  const QLocale locale(QLocale::Chinese, QLocale::China);
  // A default-constructed QLocale takes the current default, so it has to be created before
  // setDefault for the old value to be restored at the end.
  const QLocale systemLocale;
  QLocale::setDefault(locale);  // dates and sizes as a Chinese desktop writes them
  // False is the expected answer: no lumogauge translation loads for Chinese, and
  // installLocalization then tries Qt's own Chinese texts, which the label checks below rely on.
  ASSERT_FALSE(installer::installLocalization(*qApp, locale));
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "claude", "#!/bin/sh\n", 0755);
  FilePickerRequest request{"选择官方 Claude Code 程序", "选择", std::nullopt, false, dir.path()};
  whenDialogShown([&](QFileDialog& dialog) {
    // Without the keyboard mnemonics, "(&N)".
    auto label = [&](QFileDialog::DialogLabel which) {
      // The pattern removes an ampersand and one character in parentheses, so "取消(&C)" becomes
      // "取消".
      return dialog.labelText(which).remove(QRegularExpression("\\(&.\\)"));
    };
    EXPECT_EQ(label(QFileDialog::LookIn), "查找范围：");
    EXPECT_EQ(label(QFileDialog::FileName), "文件名称：");
    EXPECT_EQ(label(QFileDialog::FileType), "文件类型：");
    EXPECT_EQ(label(QFileDialog::Reject), "取消");
    auto* view = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    // The folder is read in the background.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 10000));
    // Events queued by the arrival of the rows are handled before the column widths are measured.
    QCoreApplication::processEvents();
    QHeaderView* header = view->header();
    for (int column = 0; column < header->count(); ++column) {
      const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
      // A Latin letter gives away a header that Qt left in English.
      EXPECT_FALSE(title.contains(QRegularExpression("[A-Za-z]"))) << title.toStdString();
      // QTreeView redeclares sizeHintForColumn as protected, so the cast reaches the public
      // declaration in the base class; the call is still virtual. The wider of cells and title
      // counts: cells of 120 pixels under a title of 80 need 120.
      const int needed = std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column),
                                  header->fontMetrics().horizontalAdvance(title));
      EXPECT_GE(header->sectionSize(column), needed) << title.toStdString();
    }
    // The picture is taken only when the variable names a folder; an ordinary run writes none.
    const QString pictures = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (!pictures.isEmpty()) dialog.grab().save(pictures + "/file_dialog.png", "PNG");
    dialog.reject();
  });
  installer::QtFilePicker().choose(request);
  QLocale::setDefault(systemLocale);
  // installLocalization makes its translators children of the application, which is how they are
  // found here. Left installed, they would translate the dialogs of later tests in this process.
  for (auto* translator : qApp->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  // Replaces the localizer that installLocalization set, so later tests do not inherit it.
  installer::setLocalizer({});
}

}  // namespace
