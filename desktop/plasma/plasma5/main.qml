// The applet in Plasma 5: the shared strip row in the panel, the runtime
// folder from Qt.labs.platform, and Plasma's executable data source running
// the row's commands; the agent's menu as an image, when it sends one, in a
// popup of Plasma's next to the strip.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Qt.labs.platform 1.1 as Platform
import org.kde.plasma.core 2.0 as PlasmaCore
import org.kde.plasma.plasmoid 2.0

Item {
    id: root

    Plasmoid.preferredRepresentation: Plasmoid.fullRepresentation
    Layout.minimumWidth: strips.vertical ? -1 : strips.implicitWidth
    Layout.preferredWidth: strips.implicitWidth
    Layout.maximumWidth: strips.vertical ? Infinity : strips.implicitWidth
    Layout.minimumHeight: strips.vertical ? strips.implicitHeight : -1
    Layout.preferredHeight: strips.implicitHeight
    Layout.maximumHeight: strips.vertical ? strips.implicitHeight : Infinity

    StripRow {
        id: strips
        anchors.fill: parent
        runtimeFolder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.RuntimeLocation)
        vertical: plasmoid.formFactor === PlasmaCore.Types.Vertical
        edge: plasmoid.location === PlasmaCore.Types.TopEdge ? "top"
            : plasmoid.location === PlasmaCore.Types.BottomEdge ? "bottom"
            : plasmoid.location === PlasmaCore.Types.LeftEdge ? "left"
            : plasmoid.location === PlasmaCore.Types.RightEdge ? "right" : "pointer"
        textColor: PlasmaCore.Theme.textColor
        backgroundColor: PlasmaCore.Theme.backgroundColor
        panelLength: vertical ? (Window.window ? Window.window.height : 0) : (Window.window ? Window.window.width : 0)
        toolTipArea: Component {
            // Plasma's own tool tip, in a window of its own beside the panel.
            PlasmaCore.ToolTipArea {
                active: subText !== ""
                // The values are read when the pointer comes: a tool tip
                // whose delay ran out before they were there shows once
                // they are.
                onActiveChanged: if (active && containsMouse) showToolTip()
            }
        }
        onCommand: commands.connectSource(line)
        onRead: reader.connectSource(line)
    }

    PlasmaCore.DataSource {
        id: reader
        engine: "executable"
        onNewData: {
            disconnectSource(sourceName)
            strips.readDone(sourceName, data["stdout"] || "")
        }
    }

    PlasmaCore.DataSource {
        id: commands
        engine: "executable"
        // A command's source ends with its process, so the same line can run again.
        onNewData: disconnectSource(sourceName)
    }


    // The agent's menu as an image (when it cannot show it itself) in a
    // popup of the applet next to the strip, at its true size.
    PlasmaCore.Dialog {
        id: menuPopup
        visualParent: strips.menuCell !== null ? strips.menuCell : strips.openCell
        location: plasmoid.location
        // As the panel's own applet popups: the compositor gives it the
        // keyboard and takes it away on a click elsewhere.
        type: PlasmaCore.Dialog.AppletPopup
        appletInterface: plasmoid
        flags: Qt.WindowStaysOnTopHint
        hideOnWindowDeactivate: true
        // Shown once the view has the image's size: a dialog shown empty
        // stays away.
        visible: strips.menuCell !== null && menuView.width > 1
        mainItem: MenuImageView {
            id: menuView
            row: strips
        }
        // The compositor gives the popup the keyboard as it shows: the keys
        // go to the view, which passes them on to the menu.
        onActiveChanged: if (active) menuView.forceActiveFocus()
        onVisibleChanged: {
            if (visible)
                mainItem.forceActiveFocus()
            else
                strips.menuPopupClosed()
        }
    }

    Component.onCompleted: commands.connectSource(strips.attachCommand)
    Component.onDestruction: commands.disconnectSource(strips.attachCommand)
}
