#include "installer/engine/installed_agent.h"

#include <array>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

// The files an installation's helper needs before launchctl is asked at all; whether the agent
// is loaded is seen end to end, on a private view of the machine (tests/app).
struct FilesCase {
  std::string name;
  bool program;    // the recorded program is an executable file
  bool helper;     // the installed helper is
  bool launchctl;  // the installed launchctl is
  InstallerFailure failure;
};

void PrintTo(const FilesCase& row, std::ostream* out) {
  *out << row.name;
}

const FilesCase kFilesCases[] = {
    {.name = "program_moved_away",
     .program = false,
     .helper = true,
     .launchctl = true,
     .failure = InstallerFailure::cliMissing},
    {.name = "helper_gone",
     .program = true,
     .helper = false,
     .launchctl = true,
     .failure = InstallerFailure::installFailed},
    {.name = "no_launchctl_to_ask",
     .program = true,
     .helper = true,
     .launchctl = false,
     .failure = InstallerFailure::installFailed},
};

class InstalledAgentFiles : public testing::TestWithParam<FilesCase> {};

TEST_P(InstalledAgentFiles, NameTheFailure) {
  const auto& row = GetParam();
  testsupport::TempDir home("lumo-installed-agent");
  const std::string program = home / "claude";
  const std::string installed = home / ".local/share/lumoGauge/quota-courier";
  testsupport::makeDirectories(installed);
  // No system launchctl: the installed copy is the one asked, whatever the machine has.
  const std::string noneOfTheSystems = home / "bin/launchctl";
  const std::array<const char*, 1> systemLaunchctls = {noneOfTheSystems.c_str()};
  const auto script = [](bool executable) { return executable ? 0755 : 0644; };
  testsupport::writeFile(program, "#!/bin/sh\n", script(row.program));
  testsupport::writeFile(installed + "/quota-courier", "#!/bin/sh\n", script(row.helper));
  if (row.launchctl) {
    // Never reached: every row fails before launchctl is asked.
    testsupport::writeFile(installed + "/launchctl", "#!/bin/sh\nexit 0\n", 0755);
  }

  auto checked = InstalledAgent::check(home.path(), program, systemLaunchctls);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), row.failure);
}

INSTANTIATE_TEST_SUITE_P(All, InstalledAgentFiles, testing::ValuesIn(kFilesCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace installer
