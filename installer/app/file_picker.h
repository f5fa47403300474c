#pragma once
// The modal open panel behind which the model asks the user for the program or the login
// directory, so that tests can answer for the user.

#include <memory>
#include <optional>
#include <string>

namespace installer {

/// What the panel shows and accepts. Hidden files are always shown and only one item can be
/// chosen.
struct FilePickerRequest {
  std::string title;
  std::string prompt;                  // the accept button's label
  std::optional<std::string> message;  // a line of explanation above the list
  bool chooseDirectories = false;      // directories only; otherwise files only
  std::string startFolder;             // an absolute path
  friend bool operator==(const FilePickerRequest&, const FilePickerRequest&) = default;
};

/// The user's answer: confirmed or not, and the chosen absolute path when there is one.
struct FilePickerAnswer {
  bool confirmed = false;
  std::optional<std::string> path;
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  /// Blocks in a modal loop on the main thread until the user answers.
  virtual FilePickerAnswer choose(const FilePickerRequest& request) = 0;
};

/// Qt's file dialog (QFileDialog), non-native so that every option above holds on every
/// desktop. Needs a QGuiApplication (QApplication for the widget dialog).
class QtFilePicker final : public FilePicker {
 public:
  FilePickerAnswer choose(const FilePickerRequest& request) override;
};

std::shared_ptr<FilePicker> makeFilePicker();

}  // namespace installer
