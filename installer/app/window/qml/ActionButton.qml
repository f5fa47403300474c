pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A push button of the window, drawn by the window itself so that each of its three looks
// ("normal", "prominent", "destructive") visibly changes with its state: hovered, pressed,
// disabled (grey text, a flat grey face, no hover) and keyboard focus (a ring around it).
// Return and keypad Enter press a focused button, as Space does.
Button {
    id: root

    property string look: "normal"

    readonly property bool prominent: root.look === "prominent"
    readonly property bool destructive: root.look === "destructive"

    leftPadding: 14
    rightPadding: 14
    topPadding: 5
    bottomPadding: 5
    font.pixelSize: Theme.bodySize
    // Not left to the platform's hint, which some platforms leave off.
    hoverEnabled: true

    // Return and Enter belong to the focused button, before the window's default button.
    Keys.onShortcutOverride: (event) => {
        event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter;
    }
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return;
        event.accepted = true;
        if (!event.isAutoRepeat) root.clicked();
    }

    contentItem: Text {
        objectName: "buttonText"
        text: root.text
        font: root.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: !root.enabled ? Theme.disabledText
             : root.prominent ? Theme.accentText
             : root.destructive ? Theme.destructive
             : Theme.buttonText
    }

    background: Rectangle {
        objectName: "buttonFace"
        implicitWidth: 80
        implicitHeight: 28
        radius: 5
        color: !root.enabled ? Theme.disabledFace
             : root.prominent ? (root.down ? Theme.accentPressed : root.hovered ? Theme.accentHover : Theme.accent)
             : root.destructive ? (root.down ? Theme.destructivePressedFace : root.hovered ? Theme.destructiveHoverFace : Theme.buttonFace)
             : (root.down ? Theme.buttonPressedFace : root.hovered ? Theme.buttonHoverFace : Theme.buttonFace)
        border.width: 1
        border.color: !root.enabled ? Theme.disabledBorder
                    : root.prominent ? Theme.accentPressed
                    : Theme.buttonBorder

        // The focus ring stands off the face by a gap, so that it shows on the filled button
        // as well as on the plain ones.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
            visible: root.visualFocus
        }
    }
}
