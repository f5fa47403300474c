pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The proxy picker and what the chosen mode needs below it: the system note, the manual
// address with its note, or nothing.
ColumnLayout {
    id: root

    required property QtObject installer

    spacing: Theme.proxySpacing

    RowLayout {
        spacing: Theme.pathRowSpacing

        Label {
            text: qsTranslate("lumoGauge", "网络代理")
            font.pixelSize: Theme.bodySize
        }

        ComboBox {
            objectName: "proxyPicker"
            Layout.minimumWidth: 180
            enabled: !root.installer.busy
            model: root.installer.proxyModes
            textRole: "title"
            valueRole: "value"
            currentIndex: root.installer.proxyModes.findIndex(mode => mode.value === root.installer.proxyMode)
            onActivated: root.installer.proxyMode = currentValue
        }
    }

    Label {
        objectName: "systemProxyNote"
        Layout.fillWidth: true
        visible: root.installer.proxyMode === "system"
        text: root.installer.systemProxyNote
        font.pixelSize: Theme.captionSize
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true
        visible: root.installer.proxyMode === "manual"
        spacing: Theme.pathRowSpacing

        Label {
            text: qsTranslate("lumoGauge", "代理地址")
            font.pixelSize: Theme.bodySize
        }

        TextField {
            objectName: "manualProxyField"
            Layout.fillWidth: true
            enabled: !root.installer.busy
            text: root.installer.manualProxy
            placeholderText: "http://127.0.0.1:6152"
            // Keeps input methods from learning or storing the address.
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            Accessible.name: qsTranslate("lumoGauge", "代理地址")
            onTextEdited: root.installer.manualProxy = text
        }
    }

    Label {
        objectName: "manualProxyNote"
        Layout.fillWidth: true
        visible: root.installer.proxyMode === "manual"
        text: qsTranslate("lumoGauge", "代理设置仅保存在你的个人后台服务配置中，不会上传。修改代理后，请重新安装助手。")
        font.pixelSize: Theme.captionSize
        color: Theme.secondary
        wrapMode: Text.Wrap
    }
}
