pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One window or limit: its name, percentage, a bar, and when it resets.
ColumnLayout {
    id: root

    // One entry of GaugeModel.gauges.
    required property var modelData

    spacing: Theme.gaugeSpacing

    RowLayout {
        Layout.fillWidth: true

        Label {
            objectName: "gaugeLabel"
            Layout.fillWidth: true
            text: root.modelData.label
            font.pixelSize: Theme.bodySize
            font.bold: true
        }

        Label {
            objectName: "gaugePercent"
            text: root.modelData.percentText
            color: Theme.levelColour(root.modelData.level)
            font.pixelSize: Theme.percentSize
            font.bold: true
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Theme.barHeight
        radius: Theme.barRadius
        color: Theme.track

        Rectangle {
            width: parent.width * root.modelData.fraction
            height: parent.height
            radius: Theme.barRadius
            color: Theme.levelColour(root.modelData.level)
        }
    }

    Label {
        objectName: "gaugeReset"
        Layout.fillWidth: true
        text: root.modelData.resetText
        color: Theme.secondary
        font.pixelSize: Theme.captionSize
    }

    Label {
        objectName: "gaugeForecast"
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.modelData.forecast
        color: Theme.secondary
        font.pixelSize: Theme.captionSize
        wrapMode: Text.Wrap
    }
}
