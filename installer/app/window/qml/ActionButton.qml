import QtQuick
import QtQuick.Controls

// A push button of the window, with room around its text.
Button {
    leftPadding: 14
    rightPadding: 14
}
