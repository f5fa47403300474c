#include "installer/app/file_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>

namespace installer {
namespace {

// Room for the name, size, kind and date columns side by side.
constexpr QSize kDialogSize{820, 500};

// The widget dialog has no message area: the message goes in a wrapped line under the list.
void addMessage(QFileDialog& dialog, const std::string& message) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!grid) return;
  auto* label = new QLabel(QString::fromStdString(message), &dialog);
  label->setObjectName("message");
  label->setWordWrap(true);
  grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

// Every column as wide as its widest entry and header; the name column takes what is left.
void fitColumns(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>("treeView");
  if (!view) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
}

}  // namespace

FilePickerAnswer QtFilePicker::choose(const FilePickerRequest& request) {
  QFileDialog dialog;
  // The native dialogs ignore some of the options below on some desktops.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowTitle(QString::fromStdString(request.title));
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (request.chooseDirectories) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  dialog.setFilter(dialog.filter() | QDir::Hidden);
  dialog.setDirectory(QString::fromStdString(request.startFolder));
  if (request.message) addMessage(dialog, *request.message);
  dialog.setViewMode(QFileDialog::Detail);
  fitColumns(dialog);
  dialog.resize(kDialogSize);

  FilePickerAnswer answer;
  answer.confirmed = dialog.exec() == QDialog::Accepted;
  const auto chosen = dialog.selectedFiles();
  if (answer.confirmed && !chosen.isEmpty()) answer.path = chosen.first().toStdString();
  return answer;
}

std::shared_ptr<FilePicker> makeFilePicker() {
  return std::make_shared<QtFilePicker>();
}

}  // namespace installer
