/*
 * Writes a minimal app bundle to disk and signs it, so that tests can work on real files and
 * signatures. The constructor only lays out the tree; sign() and reseal() cover it as it stands at
 * that moment, so later edits break the seal until reseal() is called.
 */
#include "installer/engine/tests/test_bundle.h"

#include <gtest/gtest.h>

#include "platform/codesign/code_signature.h"
#include "tests/support/test_support.h"

namespace installer::test {

namespace {

std::string infoPlist(const std::optional<std::string>& debugBuildXml) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict>\n"
      "<key>CFBundleIdentifier</key><string>com.brenlo.lumoGauge.helper</string>\n"
      "<key>CFBundleExecutable</key><string>lumoGauge Helper</string>\n";
  // The value is inserted as raw XML, so a test can also supply one of the wrong type, such as a
  // string in place of a boolean.
  if (debugBuildXml) plist += "<key>LumoGaugeHelperDebugBuild</key>" + *debugBuildXml + "\n";
  return plist + "</dict></plist>\n";
}

}  // namespace

TestBundle::TestBundle(const std::string& parent, const Contents& contents)
    : path_(parent + "/lumoGauge Helper.app") {
  testsupport::makeDirectories(path_ + "/Contents/MacOS");
  testsupport::makeDirectories(resources() + "/Installer");
  testsupport::makeDirectories(resources() + "/Native");
  testsupport::writeFile(path_ + "/Contents/Info.plist", infoPlist(contents.debugBuildXml), 0644);
  testsupport::writeFile(path_ + "/Contents/MacOS/lumoGauge Helper", "#!/bin/sh\n", 0755);
  testsupport::writeFile(script(), contents.script, 0755);
  testsupport::writeFile(helper(), contents.helper, 0755);
}

void TestBundle::sign(const codesign::SigningKey* appKey, const codesign::SigningKey* helperKey,
                      const std::string& appIdentifier, const std::string& helperIdentifier) const {
  // The helper goes first because signing changes its bytes, which the bundle's seal then covers.
  auto helperSigned = codesign::signCode(helper(), helperIdentifier, helperKey);
  ASSERT_TRUE(helperSigned) << helperSigned.error();
  auto sealed = codesign::signCode(path_, appIdentifier, appKey);
  ASSERT_TRUE(sealed) << sealed.error();
}

// Leaves the helper's own signature alone and uses the default app identifier, whatever sign() was
// given.
void TestBundle::reseal(const codesign::SigningKey* key) const {
  auto sealed = codesign::signCode(path_, kAppIdentifier, key);
  ASSERT_TRUE(sealed) << sealed.error();
}

}  // namespace installer::test
