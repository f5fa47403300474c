import QtQuick

// A button whose action removes something, in the destructive colour.
ActionButton {
    look: "destructive"
}
