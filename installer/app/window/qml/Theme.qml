pragma Singleton
import QtQuick

// The window's fixed measures (in points, one point per device-independent pixel) and the
// named fonts and colours of its texts.
QtObject {
    readonly property int windowWidth: 620
    readonly property int compactHeight: 350
    readonly property int settingsHeight: 650
    // The least the window shrinks to on a small screen: the header and the button row.
    readonly property int minimumHeight: 240
    readonly property int padding: 28
    readonly property int rowSpacing: 20
    readonly property int headerSpacing: 14
    readonly property int headerTextSpacing: 4
    readonly property int pathsSpacing: 12
    readonly property int proxySpacing: 10
    readonly property int groupPadding: 8
    readonly property int pathRowSpacing: 12
    readonly property int pathTextSpacing: 5
    readonly property int minimumGap: 8
    readonly property int buttonSpacing: 12
    readonly property int headerIconSize: 48
    readonly property int statusIconSize: 16

    readonly property int titleSize: 24
    readonly property int title3Size: 16
    readonly property int bodySize: 13
    readonly property int calloutSize: 12
    readonly property int captionSize: 11

    readonly property color secondary: "#6e6e73"
    readonly property color teal: "#1a9ea6"
    readonly property color green: "#2e9e4f"
    readonly property color red: "#d12a2a"
    readonly property color destructive: "#d12a2a"
    readonly property int statusRowHeight: 24

    // Buttons: the three looks, each with its hovered and pressed face, and one disabled look
    // for all of them.
    readonly property color accent: "#2a6fdb"
    readonly property color accentHover: "#3d7fe6"
    readonly property color accentPressed: "#1f57b0"
    readonly property color accentText: "#ffffff"
    readonly property color buttonFace: "#fafafa"
    readonly property color buttonHoverFace: "#eef1f5"
    readonly property color buttonPressedFace: "#dde2e8"
    readonly property color buttonBorder: "#a9adb3"
    readonly property color buttonText: "#1d1d1f"
    readonly property color destructiveHoverFace: "#fcecec"
    readonly property color destructivePressedFace: "#f6d6d6"
    readonly property color disabledFace: "#e6e6e6"
    readonly property color disabledBorder: "#d0d0d0"
    readonly property color disabledText: "#9a9a9a"
    readonly property color focusRing: "#2a6fdb"
}
