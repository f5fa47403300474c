<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>lumoGauge</name>
    <message>
        <source>操作完成后将关闭此窗口。</source>
        <translation>The window will close when the operation ends.</translation>
    </message>
    <message>
        <source>未找到官方 Claude Code。请先安装，或选择它的程序文件。</source>
        <translation>Claude Code was not found. Install it first, or choose its program file.</translation>
    </message>
    <message>
        <source>未找到 Claude 登录信息。请先在终端运行 claude 并登录，或选择包含 .claude.json 的目录。</source>
        <translation>No Claude sign-in was found. Run claude in a terminal and sign in first, or choose the directory that contains .claude.json.</translation>
    </message>
    <message>
        <source>请先在官方 Claude Code 中登录，再安装刷新助手。</source>
        <translation>Sign in to Claude Code first, then install the refresh helper.</translation>
    </message>
    <message>
        <source>代理地址无效。请输入 http、https 或 socks5 地址。</source>
        <translation>The proxy address is not valid. Enter an http, https or socks5 address.</translation>
    </message>
    <message>
        <source>系统使用自动代理。请手动填写可直接连接的代理地址。</source>
        <translation>The system uses an automatic proxy. Enter a proxy address that can be reached directly.</translation>
    </message>
    <message>
        <source>刷新助手文件不完整，请重新下载。</source>
        <translation>The refresh helper's files are incomplete. Please download it again.</translation>
    </message>
    <message>
        <source>刷新助手签名验证失败，请从官方网站重新下载。</source>
        <translation>The refresh helper's signature could not be verified. Please download it again from the official website.</translation>
    </message>
    <message>
        <source>安装未完成。请检查 Claude Code 和网络设置后重试。</source>
        <translation>The installation did not finish. Check Claude Code and the network settings, then try again.</translation>
    </message>
    <message>
        <source>卸载未完成，请稍后重试。</source>
        <translation>The uninstallation did not finish. Please try again later.</translation>
    </message>
    <message>
        <source>助手已安装。请先安装 lumoGauge，再点击“返回 lumoGauge”。</source>
        <translation>The helper is installed. Install lumoGauge first, then click “Back to lumoGauge”.</translation>
    </message>
    <message>
        <source>正在安装刷新助手…</source>
        <translation>Installing the refresh helper…</translation>
    </message>
    <message>
        <source>助手已安装，正在返回 lumoGauge…</source>
        <translation>Helper installed, returning to lumoGauge…</translation>
    </message>
    <message>
        <source>助手已就绪。你可以关闭此窗口。</source>
        <translation>The helper is ready. You can close this window.</translation>
    </message>
    <message>
        <source>正在卸载刷新助手…</source>
        <translation>Uninstalling the refresh helper…</translation>
    </message>
    <message>
        <source>刷新助手已卸载。Claude Code 和登录状态保持不变。</source>
        <translation>The refresh helper was uninstalled. Claude Code and your sign-in are unchanged.</translation>
    </message>
    <message>
        <source>使用系统代理</source>
        <translation>Use the system proxy</translation>
    </message>
    <message>
        <source>填写代理地址</source>
        <translation>Enter a proxy address</translation>
    </message>
    <message>
        <source>不设置代理</source>
        <translation>No proxy</translation>
    </message>
    <message>
        <source>已检测到系统代理。</source>
        <translation>System proxy detected.</translation>
    </message>
    <message>
        <source>未检测到系统代理。需要代理时，可手动填写。</source>
        <translation>No system proxy detected. Enter one manually if you need it.</translation>
    </message>
    <message>
        <source>选择官方 Claude Code 程序</source>
        <translation>Choose the Claude Code program</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>选择 Claude 登录目录</source>
        <translation>Choose the Claude login directory</translation>
    </message>
    <message>
        <source>请选择包含 .claude.json 的目录。默认登录目录是你的个人文件夹。</source>
        <translation>Choose the directory that contains .claude.json. The default login directory is your home folder.</translation>
    </message>
    <message>
        <source>让 Claude 额度自动保持最新</source>
        <translation>Keep your Claude quota up to date automatically</translation>
    </message>
    <message>
        <source>打开助手后会自动安装并返回 lumoGauge。遇到问题时，可在这里调整 Claude Code 和网络设置。</source>
        <translation>The helper installs itself and returns to lumoGauge. If something goes wrong, you can adjust Claude Code and the network settings here.</translation>
    </message>
    <message>
        <source>官方 Claude Code 程序</source>
        <translation>Claude Code program</translation>
    </message>
    <message>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Claude 登录目录</source>
        <translation>Claude login directory</translation>
    </message>
    <message>
        <source>请先安装并登录官方 Claude Code。官方程序负责自己的登录凭据，助手不会读取或保存 Claude 凭据。</source>
        <translation>Install Claude Code and sign in first. Claude Code manages its own credentials; the helper never reads or stores them.</translation>
    </message>
    <message>
        <source>未找到，请选择程序文件。</source>
        <translation>Not found. Choose the program file.</translation>
    </message>
    <message>
        <source>网络代理</source>
        <translation>Network proxy</translation>
    </message>
    <message>
        <source>代理地址</source>
        <translation>Proxy address</translation>
    </message>
    <message>
        <source>代理设置仅保存在你的个人后台服务配置中，不会上传。修改代理后，请重新安装助手。</source>
        <translation>Proxy settings are stored only in your personal background service configuration and are never uploaded. Reinstall the helper after changing the proxy.</translation>
    </message>
    <message>
        <source>安装并连接</source>
        <translation>Install and Connect</translation>
    </message>
    <message>
        <source>重新安装</source>
        <translation>Reinstall</translation>
    </message>
    <message>
        <source>返回 lumoGauge</source>
        <translation>Back to lumoGauge</translation>
    </message>
    <message>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>卸载助手…</source>
        <translation>Uninstall Helper…</translation>
    </message>
    <message>
        <source>卸载</source>
        <translation>Uninstall</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>卸载刷新助手？</source>
        <translation>Uninstall the refresh helper?</translation>
    </message>
    <message>
        <source>仅移除刷新助手，Claude Code 和登录状态会保留。</source>
        <translation>Only the refresh helper is removed. Claude Code and your sign-in are kept.</translation>
    </message>
</context>
</TS>
