pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import QtQuick.Window

// The charts of the reading's history, and what their marks mean. The model reads the
// history for them only while this window is shown.
ColumnLayout {
    id: root

    required property QtObject gauge

    // The marks of a reset and of the forecast, in the charts and in the legend.
    readonly property color resetMark: "#9a9aa0"
    readonly property color forecastColour: Theme.high
    readonly property var forecastDash: [3, 2]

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
            forecastColour: root.forecastColour
            forecastDash: root.forecastDash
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

        Shape {
            Layout.leftMargin: 10
            implicitWidth: 16
            implicitHeight: 10

            ShapePath {
                strokeColor: root.forecastColour
                strokeWidth: 1.5
                fillColor: "transparent"
                strokeStyle: ShapePath.DashLine
                dashPattern: root.forecastDash
                startX: 0
                startY: 5
                PathLine {
                    x: 16
                    y: 5
                }
            }
        }

        Label {
            Layout.fillWidth: true
            text: qsTranslate("lumoGauge", "照此速度的预测")
            color: Theme.secondary
            font.pixelSize: Theme.captionSize
        }
    }
}
