// bundle-sign: signs executables and bundles, checks them, and makes key files.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/codesign/code_signature.h"

namespace {

constexpr const char* kUsage =
    "usage: bundle-sign sign --identifier ID [--key KEYFILE] PATH\n"
    "       bundle-sign verify PATH\n"
    "       bundle-sign keygen KEYFILE\n"
    "\n"
    "sign    signs the executable or bundle directory at PATH with ID, with the key in KEYFILE\n"
    "        or ad hoc (digests only, no team) without --key. Sign a bundle's executables\n"
    "        first: the bundle's seal covers their bytes.\n"
    "verify  checks the signature at PATH and prints its identifier and team.\n"
    "keygen  writes a new secret key to KEYFILE (mode 0600; an existing file is kept) and\n"
    "        prints its team identifier.\n";

// Exit status 2 marks a wrong command line and adds the usage text; failure() returns 1 when the
// requested operation itself did not succeed.
int usageError(const std::string& message) {
  std::fprintf(stderr, "bundle-sign: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "bundle-sign: %s\n", message.c_str());
  return 1;
}

// Options and the path may come in any order. A repeated option overwrites the earlier value,
// while a second path is a usage error.
int sign(const std::vector<std::string>& args) {
  std::optional<std::string> identifier;
  std::optional<std::string> keyFile;
  std::optional<std::string> path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option takes the next argument whatever it looks like, so "--identifier --key" sets the
    // identifier to "--key". An option in last place has no value and falls through to the usage
    // error.
    if ((arg == "--identifier" || arg == "--key") && i + 1 < args.size()) {
      (arg == "--identifier" ? identifier : keyFile) = args[++i];
    } else if (!arg.empty() && arg[0] != '-' && !path) {
      // A path that begins with a dash is refused here; it can be given as "./-name" instead.
      path = arg;
    } else {
      return usageError("unexpected argument \"" + arg + "\"");
    }
  }
  if (!identifier || !path) return usageError("sign needs --identifier and a path");
  std::optional<codesign::SigningKey> key;
  if (keyFile) {
    auto loaded = codesign::SigningKey::load(*keyFile);
    if (!loaded) return failure(loaded.error());
    key.emplace(*loaded);
  }
  // The pointer refers to the local key, which outlives the call; without --key it is null and the
  // code is signed ad hoc.
  auto signedCode = codesign::signCode(*path, *identifier, key ? &*key : nullptr);
  if (!signedCode) return failure(signedCode.error());
  return 0;
}

int verify(const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError("verify needs one path");
  auto information = codesign::verifyCode(args[0]);
  if (!information) return failure(information.error());
  // Both lines are printed even when there is no team; the second is then just "team=".
  std::printf("identifier=%s\nteam=%s\n", information->identifier.c_str(),
              information->teamIdentifier ? information->teamIdentifier->c_str() : "");
  return 0;
}

int keygen(const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError("keygen needs one key file");
  auto key = codesign::SigningKey::generate();
  // Saving comes before printing, so a team identifier is shown only for a key that was stored.
  auto saved = key.save(args[0]);
  if (!saved) return failure(saved.error());
  std::printf("team=%s\n", key.teamIdentifier().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usageError("no command");
  std::string command = argv[1];
  // The argc check above keeps argv + 2 within range; a command without arguments gives an empty
  // list.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "sign") return sign(args);
  if (command == "verify") return verify(args);
  if (command == "keygen") return keygen(args);
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return usageError("unknown command \"" + command + "\"");
}
