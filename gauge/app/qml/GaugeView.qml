pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The window's content, a pure function of the model: the header, a failure in words with
// its next step, one gauge per window and limit, when the reading was taken, and the charts of
// its history.
Item {
    id: root

    required property QtObject gauge

    implicitHeight: rows.implicitHeight + 2 * Theme.padding

    ColumnLayout {
        id: rows
        x: Theme.padding
        y: Theme.padding
        width: root.width - 2 * Theme.padding
        spacing: Theme.rowSpacing

        HeaderRow {
            Layout.fillWidth: true
            gauge: root.gauge
        }

        FailurePanel {
            Layout.fillWidth: true
            visible: root.gauge.hasFailure
            gauge: root.gauge
        }

        Label {
            objectName: "waiting"
            Layout.fillWidth: true
            visible: !root.gauge.hasReading && !root.gauge.hasFailure
            text: root.gauge.busy ? qsTranslate("lumoGauge", "正在读取额度…")
                                  : qsTranslate("lumoGauge", "还没有读数。点击“刷新”读取额度。")
            color: Theme.secondary
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
        }

        Repeater {
            objectName: "gauges"
            model: root.gauge.gauges

            GaugeRow {
                Layout.fillWidth: true
            }
        }

        TakenRow {
            Layout.fillWidth: true
            visible: root.gauge.hasReading
            gauge: root.gauge
        }

        UsageCharts {
            Layout.fillWidth: true
            Layout.topMargin: 4
            visible: root.gauge.hasReading && root.gauge.chart.charts.length > 0
            gauge: root.gauge
        }

        AlertSettings { Layout.fillWidth: true; alerts: gaugeAlerts }
    }
}
