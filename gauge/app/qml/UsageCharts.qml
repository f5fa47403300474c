pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// The charts of the reading's history, and what their marks mean. The model reads the
// history for them only while this window is shown.
ColumnLayout {
    id: root

    required property QtObject gauge

    // Each reset's mark, in the charts and in the legend.
    readonly property color resetMark: "#9a9aa0"

    spacing: Theme.rowSpacing

    Binding {
        target: root.gauge.chart
        property: "active"
        value: root.Window.window !== null && root.Window.window.visible
    }

    Repeater {
        objectName: "charts"
        model: root.gauge.chart.charts

        UsageChart {
            Layout.fillWidth: true
            resetMark: root.resetMark
        }
    }

    RowLayout {
        objectName: "chartLegend"
        Layout.fillWidth: true
        spacing: 6

        Rectangle {
            implicitWidth: 1
            implicitHeight: 10
            color: root.resetMark
        }

        Label {
            text: qsTranslate("lumoGauge", "重置")
            color: Theme.secondary
            font.pixelSize: Theme.captionSize
        }

        Label {
            Layout.leftMargin: 10
            text: "╌╌"
            color: Theme.high
            font.pixelSize: Theme.captionSize
            font.bold: true
        }

        Label {
            Layout.fillWidth: true
            text: qsTranslate("lumoGauge", "照此速度的预测")
            color: Theme.secondary
            font.pixelSize: Theme.captionSize
        }
    }
}
