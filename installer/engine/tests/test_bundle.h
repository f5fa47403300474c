#pragma once
// A "lumoGauge Helper.app" laid out in a test directory, signed with keys the test makes.

#include <optional>
#include <string>

#include "platform/codesign/signing_key.h"

namespace installer::test {

inline constexpr const char* kAppIdentifier = "com.brenlo.lumoGauge.helper";
inline constexpr const char* kHelperIdentifier = "com.brenlo.lumoGauge.claude-refresh";

class TestBundle {
 public:
  /// How the Info.plist states "LumoGaugeHelperDebugBuild": its XML value, or absent.
  struct Contents {
    std::string script = "exit 0\n";
    std::string helper = "#!/bin/sh\nexit 0\n";  // the helper executable's bytes
    std::optional<std::string> debugBuildXml;    // e.g. "<true/>", "<string>YES</string>"
  };

  /// Lays the bundle out below `parent`, unsigned.
  TestBundle(const std::string& parent, const Contents& contents);

  const std::string& path() const { return path_; }
  std::string resources() const { return path_ + "/Contents/Resources"; }
  std::string helper() const { return resources() + "/Native/quota-courier"; }
  std::string script() const { return resources() + "/Installer/install.sh"; }

  /// Signs the helper, then seals the bundle; a null key signs ad hoc. Fails the test on error.
  void sign(const codesign::SigningKey* appKey, const codesign::SigningKey* helperKey,
            const std::string& appIdentifier = kAppIdentifier,
            const std::string& helperIdentifier = kHelperIdentifier) const;
  /// Seals the bundle again as it now is, with `key` (null: ad hoc).
  void reseal(const codesign::SigningKey* key) const;

 private:
  std::string path_;
};

}  // namespace installer::test
