// The applet in Plasma 6: the shared strip row in the panel, the runtime
// folder from QtCore, and Plasma's executable data source running the row's
// commands; the agent's menu as an image, when it sends one, in a popup of
// Plasma's next to the strip.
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
            strips.readDone(sourceName, data["stdout"] || "")
        }
    }

    Plasma5Support.DataSource {
        id: commands
        engine: "executable"
        // A command's source ends with its process, so the same line can run again.
        onNewData: sourceName => disconnectSource(sourceName)
    }


    // The agent's menu as an image (when it cannot show it itself) in a
    // popup of the applet next to the strip, at its true size.
    PlasmaCore.Dialog {
        id: menuPopup
        visualParent: strips.menuCell !== null ? strips.menuCell : strips.openCell
        location: Plasmoid.location
        // As the panel's own applet popups: the compositor gives it the
        // keyboard and takes it away on a click elsewhere.
        type: PlasmaCore.Dialog.AppletPopup
        appletInterface: Plasmoid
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
