pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The installer's one window: as large as its content and no larger or smaller. Closing it
// and the quit shortcut go through the application, which refuses while an operation runs.
Window {
    id: root

    // The application's InstallerModel, published by the shell as the context property "model".
    readonly property QtObject installer: model
    // The height the screen's available area leaves the content; set by the shell.
    property int availableHeight: Theme.settingsHeight

    width: view.width
    height: view.height
    minimumWidth: view.width
    maximumWidth: view.width
    minimumHeight: view.height
    maximumHeight: view.height
    color: palette.window

    InstallerView {
        id: view
        installer: root.installer
        heightLimit: root.availableHeight
    }

    UninstallDialog {
        installer: root.installer
    }

    Shortcut {
        objectName: "quitShortcut"
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
