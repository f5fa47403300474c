#include "platform/launchd/autostart.h"

#include <glib.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/installation/installation_layout.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace launchd {
namespace {

// Reads the Exec line back the way a desktop launches it: key file unescaping, "%%" to "%",
// then shell-style word splitting.
std::vector<std::string> launchedCommand(const std::string& exec) {
  std::string file = "[Desktop Entry]\nExec=" + exec + "\n";
  GKeyFile* keys = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_data(keys, file.data(), file.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* value = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    std::string line = value != nullptr ? value : "";
    g_free(value);
    // The search resumes after the "%" that was kept, so each pair shrinks once: "%%%%" becomes
    // "%%". Resuming at the same place would reduce it to a single "%".
    for (size_t at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1)) {
      line.erase(at, 1);
    }
    gchar** words = nullptr;
    if (g_shell_parse_argv(line.c_str(), nullptr, &words, nullptr)) {
      for (gchar** word = words; *word != nullptr; ++word) argv.emplace_back(*word);
    }
    // Still null when splitting failed, which g_strfreev accepts.
    g_strfreev(words);
  }
  g_key_file_free(keys);
  return argv;
}

struct ExecCase {
  std::string name;
  std::string argument;
};

// Failures name the row, not its bytes.
void PrintTo(const ExecCase& row, std::ostream* out) {
  *out << row.name;
}

const ExecCase kExecCases[] = {
    {"plain_path", "/home/ann/.local/share/lumoGauge/quota-courier/launchctl"},
    {"space_in_home", "/home/Ann Lee/Library/LaunchAgents/a.plist"},
    {"shell_characters", "/tmp/a\"b`c$d'e;f&g|h*i?j#k(l)m~n<o>p"},
    {"backslash", "/tmp/back\\slash"},
    {"percent", "/tmp/100%/%u"},
    {"non_ascii", "/home/\xE5\xBC\xA0\xE4\xB8\x89/a.plist"},
};

class ExecLine : public testing::TestWithParam<ExecCase> {};

TEST_P(ExecLine, LaunchesExactlyTheCommand) {
  std::vector<std::string> command = {"/opt/launchctl", "bootstrap", GetParam().argument};
  auto exec = execLine(command);
  ASSERT_TRUE(exec);
  EXPECT_EQ(launchedCommand(*exec), command) << *exec;
}

INSTANTIATE_TEST_SUITE_P(All, ExecLine, testing::ValuesIn(kExecCases), testsupport::CaseName());

// Key files are read by line, so a raw line break would end the Exec entry early.
TEST(ExecLine, RefusesLineBreaks) {
  EXPECT_FALSE(execLine({"/bin/x", "a\nb"}));
}

// The desktop lists autostart entries by Name: a person must recognise it, not a reverse-domain
// label.
TEST(AutostartEntry, NamesTheAgentForPeople) {
  std::string home = "/tmp/lumo-autostart-XXXXXX";
  ASSERT_NE(::mkdtemp(home.data()), nullptr);
  const char* savedHome = std::getenv("HOME");
  const std::string restore = savedHome != nullptr ? savedHome : "";
  ::setenv("HOME", home.c_str(), 1);
  const std::string label(installation::kAgentLabel);
  const bool written = static_cast<bool>(writeAutostartEntry(label, {"/opt/launchctl", "x"}));
  const auto entry = testsupport::readFile(autostartEntryPath(label));
  ::setenv("HOME", restore.c_str(), 1);
  std::filesystem::remove_all(home);

  ASSERT_TRUE(written);
  ASSERT_TRUE(entry);
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(
      g_key_file_load_from_data(keys, entry->data(), entry->size(), G_KEY_FILE_NONE, nullptr));
  gchar* name = g_key_file_get_string(keys, "Desktop Entry", "Name", nullptr);
  const std::string shown = name != nullptr ? name : "";
  g_free(name);
  g_key_file_free(keys);
  EXPECT_EQ(shown, "lumoGauge refresh helper");
}

}  // namespace
}  // namespace launchd
