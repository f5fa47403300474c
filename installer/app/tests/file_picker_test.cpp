// The real picker: Qt's file dialog with the options asked for, answered as a user would.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "installer/app/file_picker.h"
#include "tests/support/test_support.h"

namespace {

using installer::FilePickerRequest;

// Runs `answer` on the dialog once it is shown modally.
void whenDialogShown(std::function<void(QFileDialog&)> answer) {
  QTimer::singleShot(0, [answer = std::move(answer)] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no modal file dialog";
      for (auto* widget : QApplication::topLevelWidgets()) widget->close();
      return;
    }
    answer(*dialog);
  });
}

TEST(QtFilePicker, ProgramPanelShowsHiddenFilesAndReturnsTheChoice) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / ".claude-hidden", "#!/bin/sh\n", 0755);
  FilePickerRequest request{"选择官方 Claude Code 程序", "选择", std::nullopt, false, dir.path()};
  whenDialogShown([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "选择官方 Claude Code 程序");
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "选择");
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(dialog.filter().testFlag(QDir::Hidden));
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), dir.path());
    EXPECT_EQ(dialog.findChild<QLabel*>("message"), nullptr);
    dialog.selectFile(QString::fromStdString(dir / ".claude-hidden"));
    QMetaObject::invokeMethod(&dialog, "accept");  // as the accept button does
  });
  auto answer = installer::QtFilePicker().choose(request);
  EXPECT_TRUE(answer.confirmed);
  EXPECT_EQ(answer.path, dir / ".claude-hidden");
}

TEST(QtFilePicker, LoginDirectoryPanelChoosesDirectoriesAndCanBeCancelled) {
  testsupport::TempDir dir;
  FilePickerRequest request{"选择 Claude 登录目录", "选择", "请选择包含 .claude.json 的目录。",
                            true, dir.path()};
  whenDialogShown([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
    auto* message = dialog.findChild<QLabel*>("message");
    EXPECT_EQ(message ? message->text() : QString(), "请选择包含 .claude.json 的目录。");
    dialog.reject();
  });
  auto answer = installer::QtFilePicker().choose(request);
  EXPECT_FALSE(answer.confirmed);
  EXPECT_FALSE(answer.path.has_value());
}

}  // namespace
