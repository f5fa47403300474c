<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>lumoGauge</name>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 天 %2 小时</source>
        <translation>%1 d %2 h</translation>
    </message>
    <message>
        <source>%1 小时 %2 分钟</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1前</source>
        <translation>%1 ago</translation>
    </message>
    <message>
        <source>%1重置（%2）</source>
        <translation>resets %1 (%2)</translation>
    </message>
    <message>
        <source>%1：%2%，%3</source>
        <translation>%1: %2%, %3</translation>
    </message>
    <message>
        <source>刚刚</source>
        <translation>just now</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>刷新助手尚未安装</source>
        <translation>The refresh helper is not installed</translation>
    </message>
    <message>
        <source>刷新助手没有及时回答。请打开 lumoGauge Helper 安装或修复刷新助手。</source>
        <translation>The refresh helper did not answer in time. Open lumoGauge Helper to install or repair it.</translation>
    </message>
    <message>
        <source>刷新助手没有运行</source>
        <translation>The refresh helper is not running</translation>
    </message>
    <message>
        <source>打开 lumoGauge Helper</source>
        <translation>Open lumoGauge Helper</translation>
    </message>
    <message>
        <source>显示额度</source>
        <translation>Show quota</translation>
    </message>
    <message>
        <source>未找到 lumoGauge Helper。请先下载并安装它。</source>
        <translation>lumoGauge Helper was not found. Download and install it first.</translation>
    </message>
    <message>
        <source>最近 %1 小时</source>
        <translation>last %1 hours</translation>
    </message>
    <message>
        <source>最近 %1 天</source>
        <translation>last %1 days</translation>
    </message>
    <message>
        <source>正在读取额度…</source>
        <translation>Reading the quota…</translation>
    </message>
    <message>
        <source>点击“刷新”读取额度。</source>
        <translation>Click “Refresh” to read the quota.</translation>
    </message>
    <message>
        <source>照此速度的预测</source>
        <translation>forecast at this pace</translation>
    </message>
    <message>
        <source>请打开 lumoGauge Helper 安装刷新助手，安装后它会自动返回这里。</source>
        <translation>Open lumoGauge Helper to install the refresh helper; it comes back here when it is done.</translation>
    </message>
    <message>
        <source>读取于 %1（%2）</source>
        <translation>Read at %1 (%2)</translation>
    </message>
    <message>
        <source>读取时间未知</source>
        <translation>Read time unknown</translation>
    </message>
    <message>
        <source>读数已过期</source>
        <translation>Reading is out of date</translation>
    </message>
    <message>
        <source>还没有记录</source>
        <translation>no readings kept yet</translation>
    </message>
    <message>
        <source>还没有读数</source>
        <translation>No reading yet</translation>
    </message>
    <message>
        <source>还没有读数。点击“刷新”读取额度。</source>
        <translation>No reading yet. Click “Refresh” to read the quota.</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>reset</translation>
    </message>
    <message>
        <source>重置时间：%1</source>
        <translation>resets at %1</translation>
    </message>
    <message>
        <source>Claude Code 尚未登录。请在终端运行 claude 并登录，然后点击“刷新”。</source>
        <translation>Claude Code is not signed in. Run claude in a terminal and sign in, then click “Refresh”.</translation>
    </message>
    <message>
        <source>此账户没有速率限制：Claude Code 可能用 API 密钥登录，或尚未登录。请在终端运行 claude 并输入 /login，用 Claude 订阅账户登录，然后点击“刷新”。</source>
        <translation>This account has no rate limits: Claude Code is probably signed in with an API key, or not signed in. Run claude in a terminal, type /login and sign in with a Claude subscription account, then click “Refresh”.</translation>
    </message>
    <message>
        <source>提醒设置</source>
        <translation>Alert settings</translation>
    </message>
    <message>
        <source>用量达到</source>
        <translation>Alert at</translation>
    </message>
    <message>
        <source>% 和</source>
        <translation>% and</translation>
    </message>
    <message>
        <source>% 时提醒</source>
        <translation>% used</translation>
    </message>
    <message>
        <source>超过上限阈值的窗口重置后也提醒</source>
        <translation>Also when a window past the upper threshold resets</translation>
    </message>
    <message>
        <source>打开 lumoGauge</source>
        <translation>Open lumoGauge</translation>
    </message>
    <message>
        <source>%1：已用 %2%</source>
        <translation>%1: %2% used</translation>
    </message>
    <message>
        <source>%1：已重置</source>
        <translation>%1: reset</translation>
    </message>
    <message>
        <source>现已用 %1%。</source>
        <translation>Now %1% used.</translation>
    </message>
</context>
</TS>
