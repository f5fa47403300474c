#include "platform/launchd/agent_report.h"

namespace launchd {

std::string formatReport(uid_t uid, const std::string& label, const AgentReport& report) {
  std::string text = "gui/" + std::to_string(uid) + "/" + label + " = {\n";
  auto line = [&](const std::string& name, const std::string& value) {
    text += "\t" + name + " = " + value + "\n";
  };
  line("state", report.state);
  if (report.pid > 0) line("pid", std::to_string(report.pid));
  if (!report.path.empty()) line("path", report.path);
  for (const auto& [name, value] : report.details) line(name, value);
  return text + "}\n";
}

}  // namespace launchd
