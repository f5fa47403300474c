#include "installer/engine/installer_failure.h"

#include <string>

#include <gtest/gtest.h>

namespace installer {
namespace {

TEST(InstallerFailure, CasesKeepTheirOrderNamesAndMessages) {
  EXPECT_EQ(static_cast<int>(InstallerFailure::cliMissing), 0);
  EXPECT_EQ(static_cast<int>(InstallerFailure::appMissing), 9);
  EXPECT_EQ(caseName(InstallerFailure::installFailed), "installFailed");
  EXPECT_EQ(caseName(InstallerFailure::appMissing), "appMissing");
  EXPECT_EQ(chineseMessage(InstallerFailure::invalidProxy),
            "代理地址无效。请输入 http、https 或 socks5 地址。");
  EXPECT_EQ(chineseMessage(InstallerFailure::appMissing),
            "助手已安装。请先安装 lumoGauge，再点击“返回 lumoGauge”。");
}

TEST(InstallerFailure, DescriptionGoesThroughTheInstalledLocalizer) {
  EXPECT_EQ(errorDescription(InstallerFailure::uninstallFailed), "卸载未完成，请稍后重试。");
  setLocalizer([](std::string_view chinese) {
    return chinese == "卸载未完成，请稍后重试。" ? std::string("Uninstall failed")
                                                 : std::string(chinese);
  });
  EXPECT_EQ(errorDescription(InstallerFailure::uninstallFailed), "Uninstall failed");
  EXPECT_EQ(errorDescription(InstallerFailure::filesMissing), "刷新助手文件不完整，请重新下载。");
  setLocalizer({});
  EXPECT_EQ(errorDescription(InstallerFailure::uninstallFailed), "卸载未完成，请稍后重试。");
}

}  // namespace
}  // namespace installer
