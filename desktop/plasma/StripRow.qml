// The agent's strips side by side at their true width (stacked when the
// panel is vertical), read from the images it writes into the runtime folder,
// and the commands that talk to it: this file is the same in every Plasma
// version; each version's main.qml gives it the runtime folder, the panel's
// form and colours, and runs the command lines it asks for.
//
// Nothing here runs per tick: the folder is watched, a click runs one
// dbus-send per strip, the panel colours and the room go to the agent only
// when they change, and the index is read only while the pointer rests on a
// strip (for its tool tip).
//
// In a vertical panel a strip wider than the panel is scaled down to the
// panel's width, its aspect kept, so it shows whole.
import QtQuick 2.15
import QtQuick.Window 2.15
import Qt.labs.folderlistmodel 2.15

Item {
    id: row

    // The user's runtime folder ($XDG_RUNTIME_DIR) as a file URL.
    property url runtimeFolder
    // True in a vertical panel: the strips are stacked.
    property bool vertical: false
    // The screen edge the panel sits at: top, bottom, left, right; anything
    // else (a floating applet) opens menus at the pointer.
    property string edge: "pointer"
    // The panel's own colours; the agent draws the strips' text in textColor.
    property color textColor: "white"
    property color backgroundColor: "black"

    // The long-running command that registers the applet as a strip host as
    // long as it runs: the main file starts it at load and stops it when the
    // applet goes.
    // Under Wayland the applet shows the agent's menus itself, as images in
    // a popup of its own (which has the keyboard and closes on a click
    // elsewhere): it attaches as a host of the kind that asks for them.
    readonly property string attachCommand: "exec vantrel-strip --attach "
                                            + (Qt.platform.pluginName === "wayland" ? "plasmawayland" : "plasma")
    // Asks the main file to run a one-shot shell command line.
    signal command(string line)
    // Asks the main file to run a command line and give its output to readDone().
    signal read(string line)
    // The panel's length along its orientation, in pixels (0: unknown).
    property real panelLength: 0
    // A tool-tip area of the Plasma version around each strip, with
    // mainText and subText properties; none: no tool tips.
    property Component toolTipArea: null

    // Tool tips by topic, from the index: {title, text}.
    property var toolTips: ({})
    // The topic under the pointer, "" when none.
    property string hoveredTopic: ""
    property string sentSpace: ""
    readonly property string stripsFolder: runtimeFolder.toString() === "" ? "" : runtimeFolder + "/vantrel/strips"

    // The topic whose menu is open (the agent's MenuChanged), "" when none.
    property string menuTopic: ""
    // The open menu as an image to show (MenuImageChanged), or null:
    // {topic, source, width, height, scale}, width and height in pixels.
    property var menuImage: null
    // The cell of the strip whose menu shows as an image, or null.
    readonly property Item menuCell: menuImage === null ? null : cellOf(menuImage.topic)
    // The cell of the strip whose menu is open, or null.
    readonly property Item openCell: menuTopic === "" ? null : cellOf(menuTopic)
    // Keys the open menu takes, passed on with MenuKey (Escape closes it).
    readonly property var menuKeys: {
        let keys = {}
        keys[Qt.Key_Up] = "Up"
        keys[Qt.Key_Down] = "Down"
        keys[Qt.Key_Left] = "Left"
        keys[Qt.Key_Right] = "Right"
        keys[Qt.Key_Home] = "Home"
        keys[Qt.Key_End] = "End"
        keys[Qt.Key_PageUp] = "PageUp"
        keys[Qt.Key_PageDown] = "PageDown"
        keys[Qt.Key_Return] = "Return"
        keys[Qt.Key_Enter] = "Enter"
        keys[Qt.Key_Space] = "space"
        return keys
    }
    // The pointer on the menu image not yet told (a move), and the last told.
    property point pendingMove: Qt.point(-1, -1)
    property point sentMove: Qt.point(-1, -1)
    property string menuStateRead: ""
    // The current image of each active item, in the items' order.
    readonly property alias count: strips.count

    implicitWidth: count === 0 ? placeholder.implicitWidth : grid.implicitWidth
    implicitHeight: count === 0 ? placeholder.implicitHeight : grid.implicitHeight

    // "strip-NN-TOPIC-GGGGGGGGGG-SSS.png": position, topic, generation, scale in percent.
    readonly property var namePattern: /^strip-([0-9]{2})-([A-Za-z0-9]+)-([0-9]{10})-([0-9]{3})\.png$/
    // "menu-TOPIC-GGGGGGGGGG.png": the open menu as an image.
    readonly property var menuImagePattern: /^menu-[A-Za-z0-9]+-[0-9]{10}\.png$/
    readonly property string busCall: "dbus-send --session --type=method_call --dest=com.veltrax.demo.vantrelmenu "
                                      + "/Strips com.veltrax.demo.vantrelmenu.Strips."
    property string sentColors: ""

    FolderListModel {
        id: files
        nameFilters: ["strip-*.png"]
        showDirs: false
        showDotAndDotDot: false
        showHidden: false
        sortField: FolderListModel.Name
    }

    Connections {
        target: files
        function onCountChanged() { Qt.callLater(row.refresh) }
        function onDataChanged() { Qt.callLater(row.refresh) }
        function onStatusChanged() { Qt.callLater(row.refresh) }
    }

    // The folder is watched only while it exists: until the agent has drawn
    // strips (or after it removed the folder) it is looked at again every few
    // seconds, which costs one directory read and no process.
    Timer {
        interval: 3000
        repeat: true
        running: strips.count === 0 && row.stripsFolder !== ""
        onTriggered: row.watchFolder()
    }

    // The images of the open menu (when the agent cannot show it itself):
    // each new one is a new file, and the menu file tells which to show.
    FolderListModel {
        id: menuStates
        nameFilters: ["menu-*.png"]
        showDirs: false
        showDotAndDotDot: false
        showHidden: false
        sortField: FolderListModel.Name
        sortReversed: true
    }

    Connections {
        target: menuStates
        function onCountChanged() { Qt.callLater(row.readMenuState) }
        function onDataChanged() { Qt.callLater(row.readMenuState) }
    }

    // Pointer moves over the menu image go out at most this often; the
    // last one always goes.
    Timer {
        id: moveTimer
        interval: 50
        onTriggered: if (!row.samePoint(row.pendingMove, row.sentMove)) row.sendPointer("move")
    }

    ListModel {
        id: strips
    }

    // The menu popup closed by a click elsewhere: the menu closes a moment
    // later, unless the click was on a strip.
    Timer {
        id: closeLater
        interval: 250
        onTriggered: if (!row.stripPressedLately()) row.closeMenu()
    }
    // When a strip was last pressed (ms since the epoch): the popup may hear
    // that it lost the focus to that press after the press itself.
    property real stripPressedAt: 0

    // A press in the applet beside the strips closes the open menu; the
    // strips' own areas lie above this one.
    MouseArea {
        anchors.fill: parent
        enabled: row.menuTopic !== ""
        onPressed: row.closeMenu()
    }

    Grid {
        id: grid
        anchors.centerIn: parent
        columns: row.vertical ? 1 : Math.max(1, strips.count)

        Repeater {
            model: strips

            // A cell spans the panel's thickness, so a click beside the
            // image opens the menu too and the menu opens clear of the panel.
            Item {
                id: cell
                readonly property string topic: model.topic
                width: row.vertical ? Math.max(row.width, image.width) : image.width
                height: row.vertical ? image.height : Math.max(row.height, image.height)

                Image {
                    id: image
                    anchors.centerIn: parent
                    source: model.source
                    cache: false
                    // Scaled down to a vertical panel's width, aspect kept.
                    readonly property real naturalWidth: implicitWidth / model.ratio
                    readonly property real fit: row.vertical && row.width > 0 && naturalWidth > row.width
                                                ? row.width / naturalWidth : 1
                    width: naturalWidth * fit
                    height: implicitHeight / model.ratio * fit
                    smooth: true
                    mipmap: fit < 1
                    // A file caught while it is written reads as damaged:
                    // it is read again a little later, a few times at most.
                    onStatusChanged: if (status === Image.Error && model.failures < 3) retry.start()
                }

                Timer {
                    id: retry
                    interval: 250
                    onTriggered: row.reload(index)
                }

                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    // A press on a strip is the strip's: the menu popup,
                    // which closed as the press took the focus from it,
                    // leaves the closing or replacing to PopUpMenu.
                    onPressed: {
                        row.stripPressedAt = Date.now()
                        closeLater.stop()
                    }
                    onClicked: row.popUpMenu(model.topic, cell)
                    onContainsMouseChanged: {
                        if (containsMouse) {
                            row.hoveredTopic = model.topic
                            row.readIndex()
                        } else if (row.hoveredTopic === model.topic) {
                            row.hoveredTopic = ""
                        }
                    }

                    // The tool-tip area is the pointer area's child: the
                    // window gives hover to the topmost item taking it and
                    // to that item's ancestors, never to a sibling below it,
                    // so as a sibling on top it would keep the pointer area
                    // (which reads the values) from ever seeing the pointer.
                    Loader {
                        anchors.fill: parent
                        sourceComponent: row.toolTipArea
                        onLoaded: {
                            item.mainText = Qt.binding(() => (row.toolTips[model.topic] || {}).title || model.topic)
                            item.subText = Qt.binding(() => (row.toolTips[model.topic] || {}).text || "")
                        }
                    }
                }
            }
        }
    }

    Text {
        id: placeholder
        anchors.centerIn: parent
        visible: strips.count === 0
        text: "Vantrel"
        color: row.textColor
        opacity: 0.6
    }

    // While a menu is open the applet holds the keyboard where the desktop
    // lets it (a Wayland panel: the menu, an X window or the agent's image,
    // never gets keyboard focus there): Escape closes the menu, the menu's
    // keys go to it. On X11 the menu holds the keyboard itself. A click on
    // the open menu's strip closes it and one on another strip replaces it:
    // the agent decides from PopUpMenu.
    focus: true
    Keys.onPressed: event => { event.accepted = menuKeyPressed(event.key) }

    onMenuTopicChanged: if (menuTopic !== "") forceActiveFocus()


    onStripsFolderChanged: watchFolder()
    onVerticalChanged: Qt.callLater(sendSpace)
    onWidthChanged: Qt.callLater(sendSpace)
    onHeightChanged: Qt.callLater(sendSpace)
    onPanelLengthChanged: Qt.callLater(sendSpace)
    onTextColorChanged: Qt.callLater(sendColors)
    onBackgroundColorChanged: Qt.callLater(sendColors)
    Component.onCompleted: {
        watchFolder()
        sendColors()
    }

    function quoted(text) {
        return "'" + text.replace(/'/g, "'\\''") + "'"
    }

    function localPath(url) {
        return decodeURIComponent(url.toString().replace(/^file:\/\//, ""))
    }

    // The run command's output: the index's or a menu state's.
    function readDone(line, text) {
        if (line === menuStateRead) {
            menuStateRead = ""
            menuStateChanged(text)
        } else {
            indexRead(text)
        }
    }

    // Reads the agent's menu file (a few short lines), written whenever the
    // open menu or its image changes: a strip's highlight or a menu image
    // file changing tells when.
    function readMenuState() {
        if (stripsFolder === "") return
        menuStateRead = "head -c 4096 -- " + quoted(localPath(stripsFolder) + "/menu") + " 2>/dev/null"
        read(menuStateRead)
    }

    // The menu file's lines: "menu TOPIC" and "image TOPIC PATH WIDTH HEIGHT SCALE".
    function menuStateChanged(text) {
        let topic = ""
        let image = null
        for (const line of text.split("\n")) {
            const fields = line.split("\t")
            if (fields[0] === "menu" && fields.length === 2 && /^[A-Za-z0-9]*$/.test(fields[1]))
                topic = fields[1]
            else if (fields[0] === "image" && fields.length === 6)
                image = menuImageFrom(fields[1], fields[2], fields[3], fields[4], fields[5])
        }
        if (topic === "" && menuTopic !== "") {
            // The menu closed: the pointer over its image is no more.
            pendingMove = Qt.point(-1, -1)
            sentMove = Qt.point(-1, -1)
        }
        menuTopic = topic
        menuImage = image
    }

    // The menu image the agent named, when it is one of its menu images in
    // the strips folder with a sensible size; else null (an empty path: the
    // menu closed).
    function menuImageFrom(topic, path, width, height, scale) {
        const folder = localPath(stripsFolder)
        const name = path.substring(path.lastIndexOf("/") + 1)
        const pixelsWide = parseInt(width, 10), pixelsHigh = parseInt(height, 10), ratio = parseFloat(scale)
        if (path === "" || folder === "" || !/^[A-Za-z0-9]+$/.test(topic)) return null
        if (path !== folder + "/" + name || !menuImagePattern.test(name)) {
            console.warn("Vantrel: a menu image outside the strips folder was refused:", path)
            return null
        }
        if (!(pixelsWide > 0 && pixelsWide <= 8192 && pixelsHigh > 0 && pixelsHigh <= 8192)) return null
        const ratioKept = ratio >= 0.5 && ratio <= 8 ? ratio : 1
        return { "topic": topic, "source": stripsFolder + "/" + name, "width": pixelsWide, "height": pixelsHigh,
                 "scale": ratioKept }
    }

    function cellOf(topic) {
        for (let i = 0; i < grid.children.length; ++i)
            if (grid.children[i].topic === topic) return grid.children[i]
        return null
    }

    // A key while the applet has the keyboard: true when it went to the open menu.
    function menuKeyPressed(key) {
        if (menuTopic === "" && menuImage === null) return false
        if (key === Qt.Key_Escape) {
            closeMenu()
            return true
        }
        const name = menuKeys[key]
        if (name === undefined) return false
        command(busCall + "MenuKey string:" + name)
        return true
    }

    // The popup showing the menu closed itself (a click elsewhere took its
    // focus away).
    function menuPopupClosed() {
        if (menuTopic !== "" && !stripPressedLately()) closeLater.restart()
    }

    function stripPressedLately() {
        return Date.now() - stripPressedAt < 1000
    }

    function closeMenu() {
        command(busCall + "CloseMenu")
    }

    // The pointer on the menu image at (x, y) in points: a move is sent at
    // most every 50 ms, a press, release or leave at once (after the move
    // to where it happened, in the same command line).
    function menuPointer(x, y, kind) {
        if (menuImage === null) return
        pendingMove = Qt.point(Math.round(x * menuImage.scale), Math.round(y * menuImage.scale))
        if (kind === "move") {
            if (!moveTimer.running) {
                sendPointer("move")
                moveTimer.start()
            }
        } else {
            moveTimer.stop()
            sendPointer(kind)
        }
    }

    function samePoint(a, b) {
        return a.x === b.x && a.y === b.y
    }

    function sendPointer(kind) {
        let line = ""
        if (!samePoint(pendingMove, sentMove) || kind === "move")
            line = busCall + "MenuPointer int32:" + pendingMove.x + " int32:" + pendingMove.y + " string:move"
        sentMove = pendingMove
        if (kind !== "move")
            line += (line === "" ? "" : "; ") + busCall + "MenuPointer int32:" + pendingMove.x + " int32:"
                    + pendingMove.y + " string:" + kind
        if (line !== "") command(line)
    }

    function watchFolder() {
        // The model reads a folder again only when it is given a new one.
        files.folder = ""
        files.folder = stripsFolder
        menuStates.folder = ""
        menuStates.folder = stripsFolder
    }

    // Rebuilds the list from the folder: of each topic the file with the
    // greatest generation, ordered by the items' positions. Rows whose topic
    // stays in place only change their image, so a cell under the pointer
    // lives on.
    function refresh() {
        const newest = {}
        for (let i = 0; i < files.count; ++i) {
            const match = namePattern.exec(files.get(i, "fileName"))
            if (!match) continue
            const found = newest[match[2]]
            if (found && found.generation >= match[3]) continue
            newest[match[2]] = {
                "position": match[1],
                "topic": match[2],
                "generation": match[3],
                "source": stripsFolder + "/" + match[0],
                "ratio": Math.max(1, parseInt(match[4], 10)) / 100
            }
        }
        const current = Object.keys(newest).map(topic => newest[topic])
        current.sort((a, b) => a.position < b.position ? -1 : a.position > b.position ? 1
                                                     : a.topic < b.topic ? -1 : a.topic > b.topic ? 1 : 0)
        const wasEmpty = strips.count === 0
        let sameTopics = strips.count === current.length
        for (let i = 0; sameTopics && i < current.length; ++i)
            sameTopics = strips.get(i).topic === current[i].topic
        if (sameTopics) {
            for (let i = 0; i < current.length; ++i) {
                if (strips.get(i).source !== current[i].source)
                    strips.set(i, { "source": current[i].source, "ratio": current[i].ratio, "failures": 0 })
            }
        } else {
            strips.clear()
            for (const strip of current)
                strips.append({ "topic": strip.topic, "source": strip.source, "ratio": strip.ratio, "failures": 0 })
        }
        // Strips appearing means an agent now draws for this panel: it learns
        // the panel's colours, whenever it started.
        if (wasEmpty && strips.count > 0) {
            sentColors = ""
            sendColors()
            sentSpace = ""
            sendSpace()
        }
        if (hoveredTopic !== "") readIndex()
        // A strip is drawn again when its menu opens or closes.
        Qt.callLater(readMenuState)
    }

    // Reads the index for the tool tips (bounded: a few lines of text).
    function readIndex() {
        if (stripsFolder === "" || toolTipArea === null) return
        const path = stripsFolder.replace(/^file:\/\//, "")
        read("head -c 65536 -- '" + path.replace(/'/g, "") + "/index'")
    }

    // The index's lines: TOPIC TAB TITLE TAB PATH TAB WIDTH TAB HEIGHT TAB SCALE TAB TOOLTIP.
    function indexRead(text) {
        const tips = {}
        for (const line of text.split("\n")) {
            const fields = line.split("\t")
            if (fields.length < 7 || !/^[A-Za-z0-9]+$/.test(fields[0])) continue
            const unescape = field => field.replace(/\\(n|\\)/g, (all, what) => what === "n" ? "\n" : "\\")
            tips[fields[0]] = { "title": unescape(fields[1]), "text": unescape(fields[6]) }
        }
        toolTips = tips
    }

    // Loads a row's image again: its source is cleared and set back.
    function reload(index) {
        const strip = strips.get(index)
        const source = strip.source
        strips.setProperty(index, "failures", strip.failures + 1)
        strips.setProperty(index, "source", "")
        strips.setProperty(index, "source", source)
    }

    // Where a cell shows, in X11 root-window pixels; in a panel, across the
    // panel window's whole thickness: the menu opens clear of the panel, at
    // the same line for every strip, and the pointer anywhere in the panel
    // beside a strip counts as resting on it.
    function screenPlace(cell) {
        const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        const corner = cell.mapToGlobal(0, 0)
        const place = Qt.rect(corner.x, corner.y, cell.width, cell.height)
        const panel = cell.Window.window
        if (panel && panel.width > 0 && panel.height > 0 && isPanelEdge(edge)) {
            if (edge === "left" || edge === "right") {
                place.x = panel.x
                place.width = panel.width
            } else {
                place.y = panel.y
                place.height = panel.height
            }
        }
        return Qt.rect(Math.round(place.x * ratio), Math.round(place.y * ratio), Math.round(place.width * ratio),
                       Math.round(place.height * ratio))
    }

    // Opens the item's menu next to its cell: at the corner of its place
    // that faces away from the panel's screen edge (the agent places the
    // menu from there; see the bus object's PopUpMenu).
    function popUpMenu(topic, cell) {
        const edgeName = isPanelEdge(edge) ? edge : "pointer"
        // Where every strip is, first: the agent's open menu follows the
        // pointer onto another strip (it holds the pointer, the panel sees
        // nothing of that) and opens that strip's menu at the place given.
        let calls = ""
        let at = null
        for (let i = 0; i < grid.children.length; ++i) {
            const other = grid.children[i]
            if (!other.visible || other.width <= 0 || typeof other.topic !== "string") continue
            const place = screenPlace(other)
            if (other === cell) at = place
            calls += busCall + "SetStripPlace string:" + other.topic + " int32:" + place.x + " int32:" + place.y
                     + " int32:" + place.width + " int32:" + place.height + " string:" + edgeName + "; "
        }
        if (at === null) at = screenPlace(cell)
        const x = edgeName === "left" ? at.x + at.width : at.x
        const y = edgeName === "top" ? at.y + at.height : at.y
        // One shell line: the menu opens once the places are told, whether
        // or not each call got through.
        command(calls + busCall + "PopUpMenu string:" + topic
                + " int32:" + x + " int32:" + y + " string:" + edgeName)
    }

    // Tells the agent the room: the panel's length and thickness, once per change.
    function sendSpace() {
        const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        const thickness = Math.round((vertical ? width : height) * ratio)
        const length = Math.round(panelLength * ratio)
        if (thickness <= 0) return
        const space = "int32:" + length + " int32:" + thickness + " string:" + (vertical ? "vertical" : "horizontal")
                      + " int32:0"
        if (space === sentSpace) return
        sentSpace = space
        command(busCall + "SetPanelSpace " + space)
    }

    function isPanelEdge(name) {
        return name === "top" || name === "bottom" || name === "left" || name === "right"
    }

    function hexColor(color) {
        const channel = value => ("0" + Math.round(value * 255).toString(16)).slice(-2)
        return "#" + channel(color.r) + channel(color.g) + channel(color.b)
    }

    // Tells the agent the panel's colours once per change.
    function sendColors() {
        const colors = "'string:" + hexColor(textColor) + "' 'string:" + hexColor(backgroundColor) + "'"
        if (colors === sentColors) return
        sentColors = colors
        command(busCall + "SetPanelColors " + colors)
    }
}
