pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What went wrong and what to do next; the installer button where the installer is the fix.
Rectangle {
    id: root

    required property QtObject gauge

    implicitHeight: content.implicitHeight + 2 * Theme.panelPadding
    radius: Theme.panelRadius
    color: Theme.failureBackground

    ColumnLayout {
        id: content
        x: Theme.panelPadding
        y: Theme.panelPadding
        width: root.width - 2 * Theme.panelPadding
        spacing: 6

        Label {
            objectName: "failureTitle"
            Layout.fillWidth: true
            text: root.gauge.failureTitle
            color: Theme.failureText
            font.pixelSize: Theme.bodySize
            font.bold: true
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "failureNextStep"
            Layout.fillWidth: true
            text: root.gauge.failureNextStep
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
        }

        Button {
            objectName: "installerButton"
            visible: root.gauge.offersInstaller
            text: qsTranslate("lumoGauge", "打开 lumoGauge Helper")
            highlighted: true
            palette.button: Theme.accent
            palette.buttonText: Theme.accentText
            leftPadding: 14
            rightPadding: 14
            onClicked: root.gauge.openInstaller()
        }

        Label {
            objectName: "installerProblem"
            Layout.fillWidth: true
            visible: root.gauge.installerProblem !== ""
            text: root.gauge.installerProblem
            color: Theme.failureText
            font.pixelSize: Theme.captionSize
            wrapMode: Text.Wrap
        }
    }
}
