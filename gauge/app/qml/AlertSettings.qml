pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The alerts' settings, folded under one line until opened: the two thresholds a window is
// told at, and whether a window that passed the upper one is told again once it has reset.
ColumnLayout {
    id: root

    // The application's GaugeAlerts, published by the shell as "gaugeAlerts"; null without.
    required property QtObject alerts
    property bool open: false

    visible: alerts !== null
    spacing: Theme.gaugeSpacing

    Button {
        objectName: "alertSettingsToggle"
        flat: true
        leftInset: 0
        leftPadding: 0
        text: (root.open ? "▾ " : "▸ ") + qsTranslate("lumoGauge", "提醒设置")
        font.pixelSize: Theme.captionSize
        onClicked: root.open = !root.open
    }

    // Built when opened: a window whose settings stay folded holds none of their controls.
    Repeater {
        model: root.open ? 1 : 0

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.gaugeSpacing

            RowLayout {
                spacing: 6

                Label {
                    text: qsTranslate("lumoGauge", "用量达到")
                    font.pixelSize: Theme.captionSize
                }

                SpinBox {
                    objectName: "firstAlertPercent"
                    Layout.preferredWidth: 80
                    font.pixelSize: Theme.captionSize
                    from: root.alerts?.lowestPercent ?? 0
                    to: root.alerts?.highestPercent ?? 0
                    value: root.alerts?.firstPercent ?? from
                    editable: true
                    onValueModified: root.alerts.firstPercent = value
                }

                Label {
                    text: qsTranslate("lumoGauge", "% 和")
                    font.pixelSize: Theme.captionSize
                }

                SpinBox {
                    objectName: "secondAlertPercent"
                    Layout.preferredWidth: 80
                    font.pixelSize: Theme.captionSize
                    from: root.alerts?.lowestPercent ?? 0
                    to: root.alerts?.highestPercent ?? 0
                    value: root.alerts?.secondPercent ?? to
                    editable: true
                    onValueModified: root.alerts.secondPercent = value
                }

                Label {
                    Layout.fillWidth: true
                    text: qsTranslate("lumoGauge", "% 时提醒")
                    font.pixelSize: Theme.captionSize
                }
            }

            CheckBox {
                objectName: "alertAfterReset"
                leftPadding: 0
                text: qsTranslate("lumoGauge", "超过上限阈值的窗口重置后也提醒")
                font.pixelSize: Theme.captionSize
                checked: root.alerts?.afterReset ?? false
                onToggled: root.alerts.afterReset = checked
            }
        }
    }
}
