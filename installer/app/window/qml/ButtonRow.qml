pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The actions for the current state; the whole row waits while an operation runs. The
// prominent button shown is the window's default: Return and Enter press it wherever the
// focus is, unless a focused button takes the key itself.
RowLayout {
    id: root

    required property QtObject installer

    readonly property Item defaultButton: returnButton.visible ? returnButton
                                        : installButton.visible ? installButton : null

    objectName: "buttons"
    spacing: Theme.buttonSpacing
    enabled: !root.installer.busy

    ProminentButton {
        id: returnButton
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
        id: installButton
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

    Shortcut {
        objectName: "defaultButtonShortcut"
        sequences: ["Return", "Enter"]
        enabled: root.enabled && root.defaultButton !== null && !root.installer.confirmUninstall
        onActivated: root.defaultButton.clicked()
    }
}
