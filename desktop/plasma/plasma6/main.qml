// The applet in Plasma 6: the shared strip row in the panel, the runtime
// folder from QtCore, and Plasma's executable data source running the row's
// commands.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import QtCore
import org.kde.kirigami as Kirigami
import org.kde.plasma.core as PlasmaCore
import org.kde.plasma.plasmoid
import org.kde.plasma.plasma5support as Plasma5Support

PlasmoidItem {
    id: root

    preferredRepresentation: fullRepresentation
    Layout.minimumWidth: strips.vertical ? -1 : strips.implicitWidth
    Layout.preferredWidth: strips.implicitWidth
    Layout.maximumWidth: strips.vertical ? Infinity : strips.implicitWidth
    Layout.minimumHeight: strips.vertical ? strips.implicitHeight : -1
    Layout.preferredHeight: strips.implicitHeight
    Layout.maximumHeight: strips.vertical ? strips.implicitHeight : Infinity

    StripRow {
        id: strips
        anchors.fill: parent
        runtimeFolder: StandardPaths.writableLocation(StandardPaths.RuntimeLocation)
        vertical: Plasmoid.formFactor === PlasmaCore.Types.Vertical
        edge: Plasmoid.location === PlasmaCore.Types.TopEdge ? "top"
            : Plasmoid.location === PlasmaCore.Types.BottomEdge ? "bottom"
            : Plasmoid.location === PlasmaCore.Types.LeftEdge ? "left"
            : Plasmoid.location === PlasmaCore.Types.RightEdge ? "right" : "pointer"
        textColor: Kirigami.Theme.textColor
        backgroundColor: Kirigami.Theme.backgroundColor
        panelLength: vertical ? (Window.window ? Window.window.height : 0) : (Window.window ? Window.window.width : 0)
        toolTipArea: Component {
            PlasmaCore.ToolTipArea {
                active: subText !== ""
                // The values are read when the pointer comes: a tool tip
                // whose delay ran out before they were there shows once
                // they are.
                onActiveChanged: if (active && containsMouse) showToolTip()
            }
        }
        onCommand: line => commands.connectSource(line)
        onRead: line => reader.connectSource(line)
    }

    Plasma5Support.DataSource {
        id: reader
        engine: "executable"
        onNewData: (sourceName, data) => {
            disconnectSource(sourceName)
            strips.indexRead(data["stdout"] || "")
        }
    }

    Plasma5Support.DataSource {
        id: commands
        engine: "executable"
        // A command's source ends with its process, so the same line can run again.
        onNewData: sourceName => disconnectSource(sourceName)
    }

    Component.onCompleted: commands.connectSource(strips.attachCommand)
    Component.onDestruction: commands.disconnectSource(strips.attachCommand)
}
