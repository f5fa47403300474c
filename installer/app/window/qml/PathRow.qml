pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A titled path with its "选择…" button; an absent path says that nothing was found.
RowLayout {
    id: root

    required property string title
    required property string value
    required property bool hasValue
    required property bool chooseEnabled

    signal choose

    spacing: Theme.pathRowSpacing

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: Theme.pathTextSpacing

        Label {
            objectName: "pathTitle"
            text: root.title
            font.pixelSize: Theme.calloutSize
            // Bold, not semibold: the Chinese font has no semibold face, and Qt emboldens a
            // face that lacks the weight only at Font.Bold.
            font.bold: true
        }

        TextEdit {
            objectName: "pathValue"
            Layout.fillWidth: true
            visible: root.hasValue
            text: root.value
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
            selectionColor: palette.highlight
            selectedTextColor: palette.highlightedText
        }

        Label {
            objectName: "pathMissing"
            Layout.fillWidth: true
            visible: !root.hasValue
            text: qsTranslate("lumoGauge", "未找到，请选择程序文件。")
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }

    Item {
        Layout.minimumWidth: Theme.minimumGap
        Layout.preferredWidth: Theme.minimumGap
    }

    ActionButton {
        objectName: "chooseButton"
        Layout.alignment: Qt.AlignTop
        text: qsTranslate("lumoGauge", "选择…")
        enabled: root.chooseEnabled
        onClicked: root.choose()
    }
}
