import QtQuick

// A button whose action removes something, in the destructive colour.
ActionButton {
    palette.buttonText: Theme.destructive
}
