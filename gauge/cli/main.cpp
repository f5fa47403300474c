// lumogauge: the quota in the terminal and in Claude Code's status line.

#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/paths.h"
#include "gauge/cli/lumogauge.h"
#include "gauge/client/mailbox_client.h"
#include "gauge/history/history_store.h"

namespace {

// write() may take only part of the text, so the loop goes on from done. An interrupted call is
// repeated; on another error the rest is dropped and the exit status stays as it was.
void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe (lumogauge --json | head -c 1) ends the write, not the process.
  ::signal(SIGPIPE, SIG_IGN);
  std::setlocale(LC_ALL, "");
  const char* noColor = std::getenv("NO_COLOR");
  gauge::CliSurroundings surroundings{
      .clock = gauge::systemClock(),
      .style = {.language = gauge::languageFromEnvironment(),
                .colour = ::isatty(STDOUT_FILENO) && (noColor == nullptr || *noColor == '\0'),
                .unicode = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0},
      .home = common::homeDirectory(),
      .defaultMailbox = gauge::defaultMailbox(),
      .statusLineInput = STDIN_FILENO,
      .historyPath = gauge::defaultHistoryPath(),
  };
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  gauge::CliOutcome outcome = gauge::runLumogauge(arguments, surroundings);
  writeAll(STDOUT_FILENO, outcome.out);
  writeAll(STDERR_FILENO, outcome.err);
  return outcome.status;
}
