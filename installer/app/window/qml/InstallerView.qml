pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The window's content: a pure function of the model. Rows whose condition is false take no
// space. The button row stays at the foot of the window, below the scrolled rows, so that a
// message appearing or going above it never moves it under the pointer.
Item {
    id: root

    required property QtObject installer
    // Where the screen is lower than the settings need, they scroll above the buttons.
    property int heightLimit: Theme.settingsHeight

    width: Theme.windowWidth
    height: Math.min(root.installer.showSettings ? Theme.settingsHeight : Theme.compactHeight,
                     Math.max(root.heightLimit, Theme.minimumHeight))

    ScrollView {
        id: rowsView
        objectName: "rowsView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: Theme.rowSpacing
        contentWidth: availableWidth
        contentHeight: rows.implicitHeight + Theme.padding
        // Shown whenever the rows do not fit, so that a low screen's user sees there is more.
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        // After the scroll view has laid its content out at the new size.
        onHeightChanged: Qt.callLater(revealFailure)
        onContentHeightChanged: Qt.callLater(revealFailure)

        // The failure is the last row: on a screen too low for the settings, it is scrolled
        // into view whenever it appears or the rows change size around it.
        function revealFailure() {
            const rows = contentItem as Flickable;
            if (root.installer.hasFailure && rows && rows.contentHeight > rows.height) {
                rows.contentY = rows.contentHeight - rows.height;
            }
        }
        clip: true

        ColumnLayout {
            id: rows
            x: Theme.padding
            y: Theme.padding
            width: root.width - 2 * Theme.padding
            spacing: Theme.rowSpacing

            HeaderRow {
                Layout.fillWidth: true
            }

            Label {
                objectName: "explanation"
                Layout.fillWidth: true
                text: qsTranslate("lumoGauge", "打开助手后会自动安装并返回 lumoGauge。遇到问题时，可在这里调整 Claude Code 和网络设置。")
                font.pixelSize: Theme.bodySize
                wrapMode: Text.Wrap
            }

            SettingsSection {
                Layout.fillWidth: true
                visible: root.installer.showSettings
                installer: root.installer
            }

            ProgressRow {
                Layout.fillWidth: true
                installer: root.installer
            }

            Label {
                objectName: "failure"
                Layout.fillWidth: true
                visible: root.installer.hasFailure
                text: root.installer.failureMessage
                color: Theme.red
                font.pixelSize: Theme.bodySize
                wrapMode: Text.Wrap
                onVisibleChanged: Qt.callLater(rowsView.revealFailure)
            }
        }
    }

    ButtonRow {
        id: buttons
        x: Theme.padding
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.padding
        installer: root.installer
    }
}
