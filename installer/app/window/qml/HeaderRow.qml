pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The badge, the product name and the one-line promise.
RowLayout {
    id: root

    spacing: Theme.headerSpacing

    Image {
        objectName: "headerIcon"
        Layout.alignment: Qt.AlignVCenter
        source: "icons/helper-refresh.svg"
        sourceSize.width: Theme.headerIconSize
        sourceSize.height: Theme.headerIconSize
        Layout.preferredWidth: Theme.headerIconSize
        Layout.preferredHeight: Theme.headerIconSize
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        spacing: Theme.headerTextSpacing

        Label {
            objectName: "title"
            text: "lumoGauge Helper"
            font.pixelSize: Theme.titleSize
            font.bold: true
        }

        Label {
            objectName: "subtitle"
            Layout.fillWidth: true
            text: qsTranslate("lumoGauge", "让 Claude 额度自动保持最新")
            font.pixelSize: Theme.title3Size
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }
}
