pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// When the reading was taken, and a mark when it is too old to trust.
RowLayout {
    id: root

    required property QtObject gauge

    spacing: 8

    Label {
        objectName: "taken"
        Layout.fillWidth: true
        text: root.gauge.taken
        color: Theme.secondary
        font.pixelSize: Theme.captionSize
        elide: Text.ElideRight
    }

    Label {
        objectName: "staleMark"
        visible: root.gauge.stale
        text: qsTranslate("lumoGauge", "读数已过期")
        color: Theme.stale
        font.pixelSize: Theme.captionSize
        font.bold: true
    }
}
