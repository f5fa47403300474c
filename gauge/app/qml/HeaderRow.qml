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

    // While a reading is asked for: a dot that steps between two shades. A step, not an
    // animation: a software rasteriser redraws the whole window for every frame shown.
    Rectangle {
        id: pulse

        property bool bright: true

        objectName: "busyIndicator"
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: 10
        implicitHeight: 10
        radius: 5
        visible: root.gauge.busy
        color: Theme.accent
        opacity: bright ? 1 : 0.3

        Timer {
            interval: 700
            repeat: true
            running: root.gauge.busy
            onTriggered: pulse.bright = !pulse.bright
            onRunningChanged: pulse.bright = true
        }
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
