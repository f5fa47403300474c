import QtQuick

// The filled button of the action the window suggests.
ActionButton {
    highlighted: true
    palette.button: Theme.accent
    palette.buttonText: Theme.accentText
}
