#include "installer/engine/installer_failure.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace installer {
namespace {

struct FailureCase {
  const char* name;
  InstallerFailure failure;
  int index;
  const char* message;
};

// Every failure, in its fixed order, with the exact text the window shows.
const FailureCase kFailureCases[] = {
    {.name = "cliMissing",
     .failure = InstallerFailure::cliMissing,
     .index = 0,
     .message = "未找到官方 Claude Code。请先安装，或选择它的程序文件。"},
    {.name = "configMissing",
     .failure = InstallerFailure::configMissing,
     .index = 1,
     .message =
         "未找到 Claude 登录信息。请先在终端运行 claude 并登录，或选择包含 .claude.json 的目录。"},
    {.name = "signInMissing",
     .failure = InstallerFailure::signInMissing,
     .index = 2,
     .message = "请先在官方 Claude Code 中登录，再安装刷新助手。"},
    {.name = "invalidProxy",
     .failure = InstallerFailure::invalidProxy,
     .index = 3,
     .message = "代理地址无效。请输入 http、https 或 socks5 地址。"},
    {.name = "automaticProxy",
     .failure = InstallerFailure::automaticProxy,
     .index = 4,
     .message = "系统使用自动代理。请手动填写可直接连接的代理地址。"},
    {.name = "filesMissing",
     .failure = InstallerFailure::filesMissing,
     .index = 5,
     .message = "刷新助手文件不完整，请重新下载。"},
    {.name = "invalidSignature",
     .failure = InstallerFailure::invalidSignature,
     .index = 6,
     .message = "刷新助手签名验证失败，请从官方网站重新下载。"},
    {.name = "installFailed",
     .failure = InstallerFailure::installFailed,
     .index = 7,
     .message = "安装未完成。请检查 Claude Code 和网络设置后重试。"},
    {.name = "uninstallFailed",
     .failure = InstallerFailure::uninstallFailed,
     .index = 8,
     .message = "卸载未完成，请稍后重试。"},
    {.name = "appMissing",
     .failure = InstallerFailure::appMissing,
     .index = 9,
     .message = "助手已安装。请先安装 lumoGauge，再点击“返回 lumoGauge”。"},
};

void PrintTo(const FailureCase& row, std::ostream* out) {
  *out << row.name;
}

class InstallerFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(InstallerFailures, KeepTheirOrderNameAndMessage) {
  const FailureCase& row = GetParam();
  EXPECT_EQ(static_cast<int>(row.failure), row.index);
  EXPECT_EQ(caseName(row.failure), row.name);
  EXPECT_EQ(chineseMessage(row.failure), row.message);
  // Without a translation the Chinese text itself is shown.
  EXPECT_EQ(errorDescription(row.failure), row.message);
}

INSTANTIATE_TEST_SUITE_P(All, InstallerFailures, testing::ValuesIn(kFailureCases),
                         testsupport::CaseName());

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
