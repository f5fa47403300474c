import QtQuick

// The filled button of the action the window suggests; Return presses it (ButtonRow).
ActionButton {
    look: "prominent"
}
