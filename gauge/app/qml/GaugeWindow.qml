pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The application's small window: as tall as its content. Closing it hides it when a tray
// icon stays behind, and ends the application otherwise; the shell decides.
Window {
    id: root

    // The application's GaugeModel, published by the shell as the context property "gaugeModel".
    readonly property QtObject gauge: gaugeModel

    title: "lumoGauge"
    width: Theme.windowWidth
    height: view.implicitHeight
    minimumWidth: Theme.windowWidth
    maximumWidth: Theme.windowWidth
    minimumHeight: view.implicitHeight
    maximumHeight: view.implicitHeight
    color: palette.window

    GaugeView {
        id: view
        width: root.width
        gauge: root.gauge
    }

    Shortcut {
        objectName: "quitShortcut"
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
