pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// While an operation runs: a spinner and its status; afterwards the result in green. Both
// lines are at least one status row high, so that the rows below keep their place when the
// one replaces the other.
ColumnLayout {
    id: root

    required property QtObject installer

    visible: root.installer.busy || root.installer.hasStatus
    spacing: 0

    RowLayout {
        objectName: "progress"
        Layout.fillWidth: true
        Layout.minimumHeight: Theme.statusRowHeight
        visible: root.installer.busy
        spacing: 6

        BusyIndicator {
            objectName: "spinner"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: Theme.statusRowHeight
            Layout.preferredHeight: Theme.statusRowHeight
            running: root.installer.busy
        }

        Label {
            objectName: "runningStatus"
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            visible: root.installer.hasStatus
            text: root.installer.status
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        objectName: "result"
        Layout.fillWidth: true
        Layout.minimumHeight: Theme.statusRowHeight
        visible: !root.installer.busy && root.installer.hasStatus
        spacing: 6

        Image {
            objectName: "readyIcon"
            Layout.alignment: Qt.AlignVCenter
            source: "icons/status-ready.svg"
            sourceSize.width: Theme.statusIconSize
            sourceSize.height: Theme.statusIconSize
            Layout.preferredWidth: Theme.statusIconSize
            Layout.preferredHeight: Theme.statusIconSize
        }

        Label {
            objectName: "resultStatus"
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            text: root.installer.status
            color: Theme.green
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
        }
    }
}
