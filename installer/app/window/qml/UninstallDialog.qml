pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// Asks before the helper is removed. Shown while the model's confirmUninstall is true; any way
// of closing it sets that back to false.
Dialog {
    id: root

    required property QtObject installer

    objectName: "uninstallDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent.width - 2 * Theme.padding)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: qsTranslate("lumoGauge", "卸载刷新助手？")
    visible: root.installer.confirmUninstall
    onClosed: root.installer.confirmUninstall = false

    // The width is fixed, so the wrapped message's height does not feed back into it.
    contentWidth: root.width - root.leftPadding - root.rightPadding

    Label {
        objectName: "uninstallMessage"
        width: root.contentWidth
        text: qsTranslate("lumoGauge", "仅移除刷新助手，Claude Code 和登录状态会保留。")
        font.pixelSize: Theme.bodySize
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        DestructiveButton {
            objectName: "confirmUninstallButton"
            text: qsTranslate("lumoGauge", "卸载")
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: {
                root.installer.uninstall();
                root.close();
            }
        }
        ActionButton {
            objectName: "cancelUninstallButton"
            text: qsTranslate("lumoGauge", "取消")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
