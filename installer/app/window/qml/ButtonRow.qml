pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The actions for the current state; the whole row waits while an operation runs.
RowLayout {
    id: root

    required property QtObject installer

    objectName: "buttons"
    spacing: Theme.buttonSpacing
    enabled: !root.installer.busy

    ProminentButton {
        objectName: "returnButton"
        visible: root.installer.installed
        text: qsTranslate("lumoGauge", "返回 lumoGauge")
        onClicked: root.installer.deliverMailbox()
    }

    ActionButton {
        objectName: "settingsButton"
        visible: root.installer.installed && !root.installer.showSettings
        text: qsTranslate("lumoGauge", "设置…")
        onClicked: root.installer.showSettings = true
    }

    ActionButton {
        objectName: "reinstallButton"
        visible: root.installer.installed && root.installer.showSettings
        text: qsTranslate("lumoGauge", "重新安装")
        onClicked: root.installer.install()
    }

    DestructiveButton {
        objectName: "uninstallButton"
        visible: root.installer.installed
        text: qsTranslate("lumoGauge", "卸载助手…")
        onClicked: root.installer.confirmUninstall = true
    }

    ProminentButton {
        objectName: "installButton"
        visible: !root.installer.installed && root.installer.showSettings
        text: qsTranslate("lumoGauge", "安装并连接")
        onClicked: root.installer.install()
    }

    ActionButton {
        objectName: "quitButton"
        visible: !root.installer.installed
        text: qsTranslate("lumoGauge", "退出")
        onClicked: Qt.quit()
    }
}
