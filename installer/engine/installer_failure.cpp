#include "installer/engine/installer_failure.h"

#include <array>
#include <utility>

namespace installer {
namespace {

struct FailureText {
  std::string_view name;
  std::string_view message;
};

constexpr std::array<FailureText, 10> kFailures = {{
    {"cliMissing", "未找到官方 Claude Code。请先安装，或选择它的程序文件。"},
    {"configMissing",
     "未找到 Claude 登录信息。请先在终端运行 claude 并登录，或选择包含 .claude.json 的目录。"},
    {"signInMissing", "请先在官方 Claude Code 中登录，再安装刷新助手。"},
    {"invalidProxy", "代理地址无效。请输入 http、https 或 socks5 地址。"},
    {"automaticProxy", "系统使用自动代理。请手动填写可直接连接的代理地址。"},
    {"filesMissing", "刷新助手文件不完整，请重新下载。"},
    {"invalidSignature", "刷新助手签名验证失败，请从官方网站重新下载。"},
    {"installFailed", "安装未完成。请检查 Claude Code 和网络设置后重试。"},
    {"uninstallFailed", "卸载未完成，请稍后重试。"},
    {"appMissing", "助手已安装。请先安装 lumoGauge，再点击“返回 lumoGauge”。"},
}};

Localizer& installedLocalizer() {
  static Localizer localizer;
  return localizer;
}

}  // namespace

std::string_view caseName(InstallerFailure failure) {
  return kFailures.at(static_cast<std::size_t>(failure)).name;
}

std::string_view chineseMessage(InstallerFailure failure) {
  return kFailures.at(static_cast<std::size_t>(failure)).message;
}

std::string errorDescription(InstallerFailure failure) {
  return localize(chineseMessage(failure));
}

void setLocalizer(Localizer localizer) {
  installedLocalizer() = std::move(localizer);
}

std::string localize(std::string_view chinese) {
  const auto& localizer = installedLocalizer();
  return localizer ? localizer(chinese) : std::string(chinese);
}

}  // namespace installer
