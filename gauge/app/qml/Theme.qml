pragma Singleton
import QtQuick

// The window's fixed measures (one point per device-independent pixel) and its colours.
QtObject {
    readonly property int windowWidth: 400
    readonly property int padding: 20
    readonly property int rowSpacing: 14
    readonly property int gaugeSpacing: 4
    readonly property int barHeight: 10
    readonly property int barRadius: 5
    readonly property int panelPadding: 12
    readonly property int panelRadius: 8

    readonly property int titleSize: 20
    readonly property int bodySize: 13
    readonly property int captionSize: 11
    readonly property int percentSize: 15

    readonly property color secondary: "#6e6e73"
    readonly property color track: "#e3e3e8"
    readonly property color low: "#2e9e4f"
    readonly property color medium: "#d98a00"
    readonly property color high: "#d12a2a"
    readonly property color stale: "#b06d00"
    readonly property color failureBackground: "#fbeaea"
    readonly property color failureText: "#a51d1d"
    readonly property color accent: "#2a6fdb"
    readonly property color accentText: "#ffffff"

    function levelColour(level) {
        if (level === "low")
            return low
        if (level === "medium")
            return medium
        return high
    }
}
