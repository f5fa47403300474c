// lumo-bench: the measurements behind scripts/bench.sh. Each command prints one number (the
// median of its runs, in seconds unless said otherwise) so that the script can set it beside
// its reference measured in the same run.
//
//   lumo-bench make-config PATH BYTES     a configuration file of about BYTES bytes, signed in,
//                                         with a usage cache that proves the fixture's answer
//   lumo-bench config PATH                the probe's own work on it: two reads and parses, the
//                                         account, the cache proof and the document
//   lumo-bench make-output PATH BYTES LINE  BYTES of stream-json output in lines of LINE bytes,
//                                         ending with the initialize and usage answers
//   lumo-bench exchange PATH              the exchange over a program that prints PATH
//   lumo-bench run ARGV...                one run of a command (no shell), waited for
//   lumo-bench bandwidth                  memcpy bandwidth in bytes per second
//   lumo-bench latency PROFILE            a whole pass in one daemon minus the bare run of the
//                                         fake program through the same protocol, seconds
//   lumo-bench child PROFILE              that bare run alone
//   lumo-bench sample-config              the fake program's signed-in configuration, as text
//   lumo-bench mark-installed HOME MAILBOX  the files that tell the gauge a helper is installed
//                                         (empty: only their presence is read)

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "common/installation/installed_files.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/spawn.h"
#include "common/unique_fd.h"
#include "common/uuid.h"
#include "helper/probe/child.h"
#include "helper/probe/claude_command.h"
#include "helper/probe/claude_config.h"
#include "helper/probe/control_protocol.h"
#include "helper/probe/exchange.h"
#include "helper/probe/run_cancellation.h"
#include "helper/probe/usage_document.h"
#include "helper/probe/usage_sanitizer.h"
#include "helper/runtime/mailbox_daemon.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"

namespace {

using common::Json;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The median duration of `runs` calls of `body`, after one unmeasured warm-up call when
// there are several.
double median(int runs, const std::function<void()>& body) {
  if (runs > 1) body();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    times.push_back(seconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int runsFor(const std::string& path) {
  std::ifstream in(path, std::ios::ate | std::ios::binary);
  auto size = static_cast<long long>(in.tellg());
  return size > (4 << 20) ? 1 : size > (256 << 10) ? 9 : 200;
}

[[noreturn]] void die(const std::string& what) {
  std::cerr << "lumo-bench: " << what << "\n";
  std::exit(1);
}

Json usageReport() {
  return *common::parseJsonObject(fakeclaude::kUsageReport);
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) die("cannot write " + path);
}

// The sample configuration with a fresh cache and, as real ones have, a large "projects" map.
int makeConfig(const std::string& path, std::size_t bytes) {
  Json config = *common::parseJsonObject(fakeclaude::kSampleConfig);
  config["cachedUsageUtilization"] = {{"accountUuid", fakeclaude::kAccountUuid},
                                      {"fetchedAtMs", 1.7e12},
                                      {"utilization", usageReport()["rate_limits"]}};
  Json projects = Json::object();
  std::size_t size = common::dumpJson(config)->size();
  for (int i = 0; size < bytes; ++i) {
    Json project = {
        {"allowedTools", Json::array({"Bash(git status)", "Read"})},
        {"hasTrustDialogAccepted", true},
        {"lastCost", 0.123456 * i},
        {"lastSessionId", "0f9e8d7c-1111-4222-8333-" + std::to_string(100000000000 + i)}};
    size += common::dumpJson(project)->size() + 40;
    projects["/home/user/src/project-" + std::to_string(i)] = std::move(project);
  }
  config["projects"] = std::move(projects);
  writeFile(path, *common::dumpJson(config));
  return 0;
}

// What ClaudeProbe::probe does apart from running the program.
void probeOwnWork(const std::string& path, const Json& answer) {
  common::JsonMemoryHold hold;
  std::string buffer;
  auto before = courier::readConfig(path, buffer);
  if (!before) die("config: " + before.error().reasonCode);
  auto identity = courier::account(*before);
  if (!identity) die("account: " + identity.error().reasonCode);
  auto after = courier::readConfig(path, buffer);
  if (!after) die("config: " + after.error().reasonCode);
  auto again = courier::account(*after);
  auto fetched = courier::verifiedCache(*after, again->at("accountUuid"), answer, 1.7e12);
  if (!fetched) die("cache: " + fetched.error().reasonCode);
  if (!courier::usageDocument(*again, *fetched, answer, 1.7e12)) die("document");
}

int config(const std::string& path) {
  Json answer = *courier::usage::sanitizedUsage(usageReport());
  std::printf("%.9f\n", median(runsFor(path), [&] { probeOwnWork(path, answer); }));
  return 0;
}

std::string answerLine(std::string_view id, const Json& body) {
  Json response = {{"request_id", id}, {"subtype", "success"}, {"response", body}};
  return *common::dumpJson(Json{{"type", "control_response"}, {"response", response}}) + "\n";
}

// Filler lines of other types (each exactly `line` bytes with its line feed), then the answers.
int makeOutput(const std::string& path, std::size_t bytes, std::size_t line) {
  std::string tail =
      answerLine("lumo-init", Json::object()) + answerLine("lumo-gauge", usageReport());
  const std::string head = R"({"type":"assistant","text":")";
  const std::string end = "\"}\n";
  if (line < head.size() + end.size() || bytes < tail.size()) die("sizes too small");
  std::string text;
  text.reserve(bytes);
  while (text.size() + line + tail.size() <= bytes) {
    text += head + std::string(line - head.size() - end.size(), 'x') + end;
  }
  writeFile(path, text + tail);
  return 0;
}

int exchange(const std::string& output) {
  char directory[] = "/tmp/lumo-bench-XXXXXX";
  if (::mkdtemp(directory) == nullptr) die("mkdtemp");
  std::string program = std::string(directory) + "/print-output";
  // It reads its input to the end, as the program does, so the usage request finds a reader.
  writeFile(program, "#!/bin/sh\ncat '" + output + "'\nexec cat >/dev/null\n");
  ::chmod(program.c_str(), 0755);
  double time = median(runsFor(output), [&] {
    courier::RunCancellation cancellation;
    auto result = courier::exchange(program, std::nullopt, 30, cancellation);
    if (!result) die("exchange: " + result.error().reasonCode);
  });
  ::unlink(program.c_str());
  ::rmdir(directory);
  std::printf("%.9f\n", time);
  return 0;
}

int markInstalled(const std::string& home, const std::string& mailbox) {
  const std::filesystem::path description = installation::agentDescriptionPath(home);
  std::error_code error;
  std::filesystem::create_directories(description.parent_path(), error);
  if (error) die("cannot create " + description.parent_path().string());
  writeFile(description, "");
  writeFile(installation::manifestPath(mailbox), "");
  return 0;
}

int run(const std::vector<std::string>& argv) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  double time = median(15, [&] {
    common::SpawnPlan plan;
    plan.defaultSignals();
    auto pid = plan.spawn(argv[0], argv, environment);
    if (!pid) die("cannot start " + argv[0]);
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  std::printf("%.9f\n", time);
  return 0;
}

int bandwidth() {
  std::vector<char> from(64 << 20, 'x');
  std::vector<char> to(from.size());
  double time = median(9, [&] { std::memcpy(to.data(), from.data(), from.size()); });
  std::printf("%.0f\n", static_cast<double>(from.size()) / time);
  return 0;
}

// The fake program through the same protocol, without the helper around it: start, both
// requests, the two answers, end of input, exit.
void bareChild(const std::string& profile) {
  auto child = courier::Child::spawn(FAKE_CLAUDE, courier::commandLine(FAKE_CLAUDE),
                                     {"CLAUDE_CONFIG_DIR=" + profile, "HOME=" + profile});
  if (!child) die("spawn");
  (void)(*child)->writeLine(courier::kInitializeRequestLine);
  (void)(*child)->writeLine(courier::kUsageRequestLine);
  std::string seen;
  char buffer[65536];
  while (seen.find("lumo-gauge") == std::string::npos) {
    pollfd p{(*child)->stdoutFd(), POLLIN, 0};
    ::poll(&p, 1, 1000);
    ssize_t n = ::read((*child)->stdoutFd(), buffer, sizeof buffer);
    if (n == 0) die("the fake program ended early");
    if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
  }
  (*child)->stop();
}

int child(const std::string& profile) {
  std::printf("%.9f\n", median(30, [&] { bareChild(profile); }));
  return 0;
}

int latency(const std::string& profile) {
  char directory[] = "/tmp/lumo-bench-XXXXXX";
  if (::mkdtemp(directory) == nullptr) die("mkdtemp");
  courier::Options options;
  options.mailbox = std::string(directory) + "/mailbox";
  options.binary = FAKE_CLAUDE;
  options.config = profile + "/.claude.json";
  options.profileDirectory = profile;
  double now = 1.7e12;
  courier::MailboxDaemon::Environment environment;
  environment.now = [&] { return now; };
  environment.log = [](std::string_view, std::optional<std::string_view>,
                       std::optional<std::string_view>) {};
  auto daemon = courier::MailboxDaemon::create(options, environment);
  if (!daemon) die("daemon: " + daemon.error().code);
  std::stop_source stop;
  auto wait = [](int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(timeout.count()));
  };
  double pass = median(30, [&] {
    now += 1000;
    writeFile(options.mailbox + "/request.json",
              *common::dumpJson(Json{
                  {"schemaVersion", 1}, {"requestId", common::newUuid()}, {"requestedAtMs", now}}));
    if (!(*daemon)->processPending(stop.get_token(), wait)) die("pass failed");
    auto response = common::parseJsonObject(std::string(
        std::istreambuf_iterator<char>(std::ifstream(options.mailbox + "/response.json").rdbuf()),
        {}));
    if (!response || !response->value("succeeded", false)) die("no successful response");
  });
  daemon->reset();
  std::string remove = "rm -rf '" + std::string(directory) + "'";
  if (std::system(remove.c_str()) != 0) die("cleanup");
  std::printf("%.9f\n", pass);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // as in the helper
  std::vector<std::string> args(argv + 1, argv + argc);
  auto need = [&](std::size_t n) {
    if (args.size() < n + 1) die("usage: see the top of bench_main.cpp");
  };
  need(0);
  const std::string& command = args[0];
  if (command == "make-config") return need(2), makeConfig(args[1], std::stoul(args[2]));
  if (command == "config") return need(1), config(args[1]);
  if (command == "make-output") {
    return need(3), makeOutput(args[1], std::stoul(args[2]), std::stoul(args[3]));
  }
  if (command == "exchange") return need(1), exchange(args[1]);
  if (command == "run") return need(1), run({args.begin() + 1, args.end()});
  if (command == "bandwidth") return bandwidth();
  if (command == "child") return need(1), child(args[1]);
  if (command == "latency") return need(1), latency(args[1]);
  if (command == "mark-installed") return need(2), markInstalled(args[1], args[2]);
  if (command == "sample-config") {
    return std::fwrite(fakeclaude::kSampleConfig.data(), 1, fakeclaude::kSampleConfig.size(),
                       stdout) == fakeclaude::kSampleConfig.size()
               ? 0
               : 1;
  }
  die("unknown command " + command);
}
