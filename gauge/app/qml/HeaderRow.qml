pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The product word, the account the reading belongs to, and the refresh button.
RowLayout {
    id: root

    required property QtObject gauge

    spacing: 10

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        Label {
            Layout.fillWidth: true
            text: "lumoGauge"
            font.pixelSize: Theme.titleSize
            font.bold: true
        }

        Label {
            objectName: "account"
            Layout.fillWidth: true
            visible: root.gauge.account !== ""
            text: root.gauge.account
            color: Theme.secondary
            font.pixelSize: Theme.captionSize
            elide: Text.ElideRight
        }
    }

    BusyIndicator {
        objectName: "busyIndicator"
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        running: root.gauge.busy
        visible: root.gauge.busy
    }

    Button {
        objectName: "refreshButton"
        text: qsTranslate("lumoGauge", "刷新")
        enabled: !root.gauge.busy
        leftPadding: 14
        rightPadding: 14
        onClicked: root.gauge.refresh()
    }
}
