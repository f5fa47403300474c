pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The settings: where the program and the login live, and how the helper reaches the network.
ColumnLayout {
    id: root

    required property QtObject installer

    objectName: "settings"
    spacing: Theme.rowSpacing

    GroupBox {
        Layout.fillWidth: true
        padding: Theme.groupPadding
        topPadding: Theme.groupPadding

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.pathsSpacing

            PathRow {
                objectName: "programRow"
                Layout.fillWidth: true
                title: qsTranslate("lumoGauge", "官方 Claude Code 程序")
                value: root.installer.binary
                hasValue: root.installer.hasBinary
                chooseEnabled: !root.installer.busy
                onChoose: root.installer.selectBinary()
            }

            MenuSeparator {
                Layout.fillWidth: true
                padding: 0
            }

            PathRow {
                objectName: "profileRow"
                Layout.fillWidth: true
                title: qsTranslate("lumoGauge", "Claude 登录目录")
                value: root.installer.profile
                hasValue: true
                chooseEnabled: !root.installer.busy
                onChoose: root.installer.selectProfile()
            }

            Label {
                objectName: "credentialsNote"
                Layout.fillWidth: true
                text: qsTranslate("lumoGauge", "请先安装并登录官方 Claude Code。官方程序负责自己的登录凭据，助手不会读取或保存 Claude 凭据。")
                font.pixelSize: Theme.captionSize
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }
    }

    GroupBox {
        Layout.fillWidth: true
        padding: Theme.groupPadding
        topPadding: Theme.groupPadding

        ProxySettings {
            anchors.fill: parent
            installer: root.installer
        }
    }
}
