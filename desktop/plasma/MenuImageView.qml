// The agent's open menu as an image, for a desktop where the agent cannot
// show windows of its own: shown at its true size in a popup of the applet
// next to the strip (each Plasma version's main.qml gives the popup), with
// the pointer over it and the keys passed on to the agent through the row.
import QtQuick 2.15

Item {
    id: view

    // The StripRow whose menu image this shows.
    property Item row: null
    readonly property var menuImage: row ? row.menuImage : null

    // Without an image (the agent's own menu shows), a point: the popup is
    // there for the keyboard and to hear a click elsewhere.
    implicitWidth: Math.max(1, picture.width)
    implicitHeight: Math.max(1, picture.height)
    width: implicitWidth
    height: implicitHeight
    focus: true
    Keys.onPressed: event => { event.accepted = row !== null && row.menuKeyPressed(event.key) }

    Image {
        id: picture
        source: view.menuImage ? view.menuImage.source : ""
        cache: false
        width: view.menuImage ? view.menuImage.width / view.menuImage.scale : 0
        height: view.menuImage ? view.menuImage.height / view.menuImage.scale : 0
        smooth: false
    }

    MouseArea {
        anchors.fill: picture
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPositionChanged: mouse => view.row.menuPointer(mouse.x, mouse.y, "move")
        onPressed: mouse => view.row.menuPointer(mouse.x, mouse.y, "press")
        onReleased: mouse => view.row.menuPointer(mouse.x, mouse.y, "release")
        onExited: if (view.menuImage) view.row.menuPointer(mouseX, mouseY, "leave")
    }
}
