// The panel host of the strips in the top bar. While enabled it announces
// itself to the agent with the file hosts/gnome.<shell pid> in the agent's
// runtime folder, keeps one StripButton per active strip in the agent's
// order (asking the agent's /Strips object at start, whenever the agent's
// name appears and on every StripsChanged), asks the agent to pop up an
// item's menu below its button on click, and gives the agent the top bar's
// colours so the strips are drawn to be read on it.
//
// The strips sit at the left end of the top bar's right box, left of the
// system menu. The shell gives the right box at most half of what the clock
// leaves; the host tells the agent what of that the other indicators leave
// (SetPanelSpace, again whenever it changes), so the agent narrows or folds
// its strips to fit, and as a last resort hides the buttons that still do not
// fit: the system menu and the clock never move. Before a menu opens the host
// tells the agent where each strip is (SetStripPlace), so that the agent's
// open menu follows the pointer onto another strip. Resting on a strip shows
// its tool tip, the item's values as text (GetToolTip).
//
// The host owns the menu's life: the agent tells which menu is open
// (MenuChanged), and while one is, the host closes it (CloseMenu) on a press
// anywhere in the shell outside the strips, on Escape and when the overview
// opens; a press on a strip asks for its menu (PopUpMenu), which closes the
// open one (the same strip) or replaces it (another strip). On X11 the menu
// holds the pointer and the keyboard, so the shell sees none of these while
// it is open and the menu closes itself; where it cannot hold them
// (Xwayland under a Wayland shell) these are what close it, and the host
// takes the keyboard while the menu is open (the strip's button gets the key
// focus, so keys reach the shell and not the focused window) and passes the
// keys a menu takes on with MenuKey.
//
// An agent without a window system of its own sends the open menu as images
// (MenuImageChanged): the host shows them below the strip (MenuPicture) and
// passes the pointer over them on (MenuPointer).

const AGENT_NAME = 'com.veltrax.demo.vantrelmenu';
const STRIPS_PATH = '/Strips';
const STRIPS_INTERFACE = 'com.veltrax.demo.vantrelmenu.Strips';
const CALL_TIMEOUT_MS = 5000;
const TOPIC_PATTERN = /^[A-Za-z0-9]+$/;
// The keys the open menu takes, by the name MenuKey gives them.
const MENU_KEYS = new Map([
    [Clutter.KEY_Up, 'Up'], [Clutter.KEY_Down, 'Down'], [Clutter.KEY_Left, 'Left'], [Clutter.KEY_Right, 'Right'],
    [Clutter.KEY_Home, 'Home'], [Clutter.KEY_End, 'End'], [Clutter.KEY_Page_Up, 'PageUp'],
    [Clutter.KEY_Page_Down, 'PageDown'], [Clutter.KEY_Return, 'Return'], [Clutter.KEY_KP_Enter, 'Enter'],
    [Clutter.KEY_space, 'space'],
]);
const LARGEST_STRIP_PIXELS = 8192;
// Pixels kept free between the strips and the other indicators.
const SPACE_MARGIN = 4;

// The agent's runtime folder; null without XDG_RUNTIME_DIR (no hosts then).
function agentRuntimeFolder() {
    const runtime = GLib.getenv('XDG_RUNTIME_DIR');
    return runtime ? GLib.build_filenamev([runtime, 'vantrel']) : null;
}

// The strips of a GetStrips reply that are well formed: a topic of letters
// and digits, a PNG in the runtime folder's strips/, a sensible size and
// device pixel ratio.
function validStrips(reply, stripsFolder) {
    const strips = [];
    for (const [topic, title, path, width, height, scale] of reply) {
        if (!TOPIC_PATTERN.test(topic) || !path.startsWith(`${stripsFolder}/`) || !path.endsWith('.png') ||
            path.includes('/../') || !(width > 0 && width <= LARGEST_STRIP_PIXELS) ||
            !(height > 0 && height <= LARGEST_STRIP_PIXELS) || !(scale > 0 && scale <= 16) ||
            strips.some(strip => strip.topic === topic))
            continue;
        strips.push({topic, title, path, scale});
    }
    return strips;
}

// Whether a call failed only because the agent is not on the bus.
function agentIsAbsent(error) {
    return error.matches(Gio.DBusError, Gio.DBusError.SERVICE_UNKNOWN) ||
        error.matches(Gio.DBusError, Gio.DBusError.NAME_HAS_NO_OWNER);
}

// `#rrggbb` of a colour's red, green and blue bytes.
function colorText(color) {
    const byte = value => Math.max(0, Math.min(255, Math.round(value))).toString(16).padStart(2, '0');
    return `#${byte(color.red)}${byte(color.green)}${byte(color.blue)}`;
}

class StripsHost {
    constructor() {
        this._buttons = [];
        this._runtimeFolder = agentRuntimeFolder();
        this._hostFile = null;
        this._cancellable = null;
        this._watchId = 0;
        this._changedId = 0;
        this._styleId = 0;
        this._asking = false;
        this._askAgain = false;
        this._sentColors = null;
        this._sentSpace = null;
        this._fitLater = 0;
        this._boxIds = [];
        this._toolTip = null;
        this._toolTipButton = null;
        this._agentPid = 0;
        this._menuMayBeOpen = false;
        this._menuSeen = false;
        this._lastProblem = null;
        this._openMenu = '';
        this._menuChangedId = 0;
        this._capturedId = 0;
        this._overviewId = 0;
        this._menuImageId = 0;
        this._menuPicture = null;
        this._keyFocusBefore = null;
        this._keyFocusId = 0;
    }

    enable() {
        this._cancellable = new Gio.Cancellable();
        this._announce();
        const bus = Gio.DBus.session;
        this._changedId = bus.signal_subscribe(
            AGENT_NAME, STRIPS_INTERFACE, 'StripsChanged', STRIPS_PATH, null, Gio.DBusSignalFlags.NONE,
            () => this._askForStrips());
        this._menuChangedId = bus.signal_subscribe(
            AGENT_NAME, STRIPS_INTERFACE, 'MenuChanged', STRIPS_PATH, null, Gio.DBusSignalFlags.NONE,
            (connection, sender, path, iface, signal, parameters) => this._menuChanged(parameters));
        this._menuImageId = bus.signal_subscribe(
            AGENT_NAME, STRIPS_INTERFACE, 'MenuImageChanged', STRIPS_PATH, null, Gio.DBusSignalFlags.NONE,
            (connection, sender, path, iface, signal, parameters) => this._menuImageChanged(parameters));
        this._menuPicture = new MenuPicture((x, y, kind, done) =>
            this._callAgent('MenuPointer', new GLib.Variant('(iis)', [x, y, kind]), done));
        this._watchId = Gio.bus_watch_name(
            Gio.BusType.SESSION, AGENT_NAME, Gio.BusNameWatcherFlags.NONE, () => this._agentAppeared(),
            () => this._agentVanished());
        this._styleId = Main.panel.connect('style-changed', () => this._sendPanelColors());
        // The clock's width, the other indicators and the bar's own width
        // decide the room for the strips.
        for (const actor of [Main.panel, Main.panel._centerBox, Main.panel._rightBox])
            this._boxIds.push([actor, actor.connect('notify::allocation', () => this._queueFit())]);
        this._toolTip = new StripToolTip();
        this._askForStrips();
    }

    disable() {
        this._cancellable.cancel();
        this._cancellable = null;
        Gio.DBus.session.signal_unsubscribe(this._changedId);
        Gio.DBus.session.signal_unsubscribe(this._menuChangedId);
        Gio.DBus.session.signal_unsubscribe(this._menuImageId);
        this._menuChangedId = this._menuImageId = 0;
        this._followMenu(false);
        this._menuPicture.destroy();
        this._menuPicture = null;
        Gio.bus_unwatch_name(this._watchId);
        Main.panel.disconnect(this._styleId);
        for (const [actor, id] of this._boxIds) actor.disconnect(id);
        this._boxIds = [];
        if (this._fitLater) GLib.source_remove(this._fitLater);
        this._fitLater = 0;
        this._changedId = this._watchId = this._styleId = 0;
        this._removeButtons();
        this._toolTip.destroy();
        this._toolTip = null;
        this._withdraw();
    }

    // Creates hosts/gnome.<shell pid>, the folders private to the user.
    _announce() {
        if (!this._runtimeFolder) return;
        const hosts = GLib.build_filenamev([this._runtimeFolder, 'hosts']);
        const file = GLib.build_filenamev([hosts, `gnome.${new Gio.Credentials().get_unix_pid()}`]);
        try {
            if (GLib.mkdir_with_parents(hosts, 0o700) !== 0) throw new Error(`cannot create ${hosts}`);
            GLib.file_set_contents(file, new Uint8Array(0));
            this._hostFile = file;
        } catch (error) {
            this._report(`cannot announce the panel host: ${error.message}`);
        }
    }

    _withdraw() {
        if (this._hostFile) GLib.unlink(this._hostFile);
        this._hostFile = null;
    }

    _agentAppeared() {
        this._sentColors = null;
        this._sentSpace = null;
        this._sendPanelColors();
        this._fit();
        this._askForStrips();
        this._askForAgentPid();
    }

    _agentVanished() {
        this._openMenu = '';
        this._followMenu(false);
        this._menuPicture?.hide();
        this._sentColors = null;
        this._sentSpace = null;
        this._agentPid = 0;
        this._removeButtons();
    }

    // The agent's process, whose windows are its menus.
    _askForAgentPid() {
        const cancellable = this._cancellable;
        Gio.DBus.session.call(
            'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'GetConnectionUnixProcessID',
            new GLib.Variant('(s)', [AGENT_NAME]), new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE,
            CALL_TIMEOUT_MS, cancellable, (bus, result) => {
                if (cancellable.is_cancelled()) return;
                try {
                    [this._agentPid] = bus.call_finish(result).deepUnpack();
                } catch (error) {
                    this._agentPid = 0;
                }
            });
    }

    // One GetStrips call at a time; changes signalled meanwhile ask once more
    // when it returns.
    _askForStrips() {
        if (this._asking) {
            this._askAgain = true;
            return;
        }
        this._asking = true;
        const cancellable = this._cancellable;
        Gio.DBus.session.call(
            AGENT_NAME, STRIPS_PATH, STRIPS_INTERFACE, 'GetStrips', null, new GLib.VariantType('(a(sssiid))'),
            Gio.DBusCallFlags.NO_AUTO_START, CALL_TIMEOUT_MS, cancellable, (bus, result) => {
                if (cancellable.is_cancelled()) return;
                this._asking = false;
                let strips = [];
                try {
                    const [reply] = bus.call_finish(result).deepUnpack();
                    strips = validStrips(reply, GLib.build_filenamev([this._runtimeFolder ?? '', 'strips']));
                    this._lastProblem = null;
                } catch (error) {
                    // No agent, or one without strips: no buttons.
                    if (!agentIsAbsent(error)) this._report(`GetStrips failed: ${error.message}`);
                }
                try {
                    this._show(strips);
                } catch (error) {
                    this._report(`cannot show the strips: ${error.message}`);
                }
                if (this._askAgain) {
                    this._askAgain = false;
                    this._askForStrips();
                }
            });
    }

    // Buttons are made again when the topics or their order changed; else
    // each one takes its strip's new image.
    _show(strips) {
        const sameTopics = strips.length === this._buttons.length &&
            strips.every((strip, index) => strip.topic === this._buttons[index].topic);
        if (!sameTopics) {
            this._removeButtons();
            strips.forEach((strip, index) => {
                this._buttons.push(new StripButton(strip.topic, index, (x, y) => this._popUpMenu(strip.topic, x, y),
                    (button, hovered) => this._hovered(button, hovered)));
            });
        }
        strips.forEach((strip, index) => {
            if (!this._buttons[index].show(strip)) this._report(`cannot read ${strip.path}`);
        });
        this._fit();
        if (this._menuMayBeOpen) this._syncHoverAfterMenu();
        if (this._toolTipButton) this._showToolTip(this._toolTipButton);
    }

    // The agent's open menu holds the pointer, so the shell sees none of its
    // moves and, once the menu is gone, still believes the pointer is where
    // the menu was opened: that button would stay highlighted, its tool tip
    // ready to show, until the pointer moves again. When the agent's menu
    // window (an override-redirect window of its process) is gone (the
    // agent then draws the strip without its highlight, so this runs), a
    // button the pointer is not really on loses its hover. Hover is only
    // taken, never given: the shell's next pointer move gives it where the
    // pointer is.
    _syncHoverAfterMenu() {
        if (!this._agentPid) return;
        const menuOpen = global.get_window_actors().some(actor => {
            const window = actor.meta_window;
            return window && window.is_override_redirect() && window.get_pid() === this._agentPid;
        });
        // The strips may change before the menu shows: only a menu seen
        // open can have closed.
        if (menuOpen) this._menuSeen = true;
        if (menuOpen || !this._menuSeen) return;
        this._menuMayBeOpen = false;
        this._menuSeen = false;
        const [x, y] = global.get_pointer();
        for (const button of this._buttons) {
            const [left, top, width, height] = button.place();
            const under = button.container.visible && x >= left && x < left + width && y >= top && y < top + height;
            if (!under && button.actor.hover) button.actor.hover = false;
        }
    }

    // The agent's open menu changed: the topic whose menu is open, '' when none.
    _menuChanged(parameters) {
        let topic = '';
        try {
            [topic] = parameters.deepUnpack();
        } catch (error) {
            return;
        }
        this._openMenu = typeof topic === 'string' && TOPIC_PATTERN.test(topic) ? topic : '';
        this._followMenu(this._openMenu !== '');
        if (!this._openMenu) this._menuPicture?.hide();
    }

    // A new image of the open menu (an agent without windows of its own), or
    // an empty path once it closed.
    _menuImageChanged(parameters) {
        let topic, path, width, height, scale;
        try {
            [topic, path, width, height, scale] = parameters.deepUnpack();
        } catch (error) {
            return;
        }
        if (!this._menuPicture) return;
        if (!path) {
            this._menuPicture.hide();
            return;
        }
        const folder = GLib.build_filenamev([this._runtimeFolder ?? '', 'strips']);
        const button = this._buttons.find(candidate => candidate.topic === topic);
        const name = GLib.path_get_basename(path);
        if (!this._runtimeFolder || !button || !TOPIC_PATTERN.test(topic) || GLib.path_get_dirname(path) !== folder ||
            !name.startsWith(`menu-${topic}-`) || !name.endsWith('.png') ||
            !(width > 0 && width <= LARGEST_STRIP_PIXELS) || !(height > 0 && height <= LARGEST_STRIP_PIXELS) ||
            !(scale > 0 && scale <= 16)) {
            this._report(`ignored a menu image that is not the agent's: ${path.slice(0, 200)}`);
            return;
        }
        const [left, top, , stripHeight] = button.place();
        if (!this._menuPicture.show(path, scale, left, top + stripHeight)) this._report(`cannot read ${path}`);
    }

    // While a menu is open: presses and Escape anywhere in the shell, and the
    // overview opening, close it.
    _followMenu(open) {
        if (open && !this._capturedId) {
            this._capturedId = global.stage.connect('captured-event', (actor, event) => this._menuEvent(event));
            this._overviewId = Main.overview.connect('showing', () => this._closeMenu());
        } else if (!open && this._capturedId) {
            global.stage.disconnect(this._capturedId);
            Main.overview.disconnect(this._overviewId);
            this._capturedId = this._overviewId = 0;
        }
        this._holdKeyboard(open);
    }

    // Under Wayland the menu (an X window, or a picture of ours) never gets
    // the keyboard: the open menu's strip takes the key focus, so keys come
    // to the shell, and it goes back where it was when the menu closes. On
    // X11 the menu holds the keyboard itself.
    //
    // A click on a window takes the key focus from the shell (the press
    // itself goes to the window, never through the stage): the focus leaving
    // the strips closes the menu, as a click outside it.
    _holdKeyboard(open) {
        if (!Meta.is_wayland_compositor()) return;
        if (this._keyFocusId) global.stage.disconnect(this._keyFocusId);
        this._keyFocusId = 0;
        const ours = actor => this._buttons.some(candidate => candidate.contains(actor)) ||
            (this._menuPicture?.contains(actor) ?? false);
        const button = open ? this._buttons.find(candidate => candidate.topic === this._openMenu) : null;
        if (button) {
            const focus = global.stage.get_key_focus();
            if (!ours(focus)) this._keyFocusBefore = focus === global.stage ? null : focus;
            button.actor.grab_key_focus();
            this._keyFocusId = global.stage.connect('notify::key-focus', () => {
                if (ours(global.stage.get_key_focus())) return;
                this._keyFocusBefore = null;  // the focus went where the user wanted it
                this._closeMenu();
            });
        } else if (!open) {
            if (ours(global.stage.get_key_focus())) global.stage.set_key_focus(this._keyFocusBefore);
            this._keyFocusBefore = null;
        }
    }

    _menuEvent(event) {
        switch (event.type()) {
            case Clutter.EventType.BUTTON_PRESS:
            case Clutter.EventType.TOUCH_BEGIN: {
                // A strip's own press asks for its menu on release; one on
                // the agent's own windows (the menu) is the menu's.
                const source = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, ...event.get_coords());
                if (!this._buttons.some(button => button.contains(source)) && !this._isAgentWindow(source) &&
                    !this._menuPicture?.contains(source))
                    this._closeMenu();
                break;
            }
            case Clutter.EventType.KEY_PRESS: {
                const symbol = event.get_key_symbol();
                if (symbol === Clutter.KEY_Escape) {
                    this._closeMenu();
                    return Clutter.EVENT_STOP;
                }
                const name = MENU_KEYS.get(symbol);
                if (!name) break;
                this._callAgent('MenuKey', new GLib.Variant('(s)', [name]));
                return Clutter.EVENT_STOP;
            }
            default:
                break;
        }
        return Clutter.EVENT_PROPAGATE;
    }

    // Whether the actor is (inside) a window of the agent's process.
    _isAgentWindow(actor) {
        for (let at = actor; at; at = at.get_parent()) {
            const window = at.meta_window;
            if (window) return this._agentPid !== 0 && window.get_pid() === this._agentPid;
        }
        return false;
    }

    _closeMenu() {
        if (!this._openMenu) return;
        this._openMenu = '';
        this._followMenu(false);
        this._menuPicture?.hide();
        this._callAgent('CloseMenu', null);
    }

    _removeButtons() {
        this._toolTipButton = null;
        this._toolTip?.hide();
        for (const button of this._buttons) button.destroy();
        this._buttons = [];
    }

    // The menu opens below the button's bottom-left corner (x, y). The agent
    // learns first where every strip is, for its open menu to follow the
    // pointer from strip to strip (the menu holds the pointer, so the shell
    // sees none of that).
    _popUpMenu(topic, x, y) {
        this._toolTipButton = null;
        this._toolTip.hide();
        this._menuMayBeOpen = true;
        this._menuSeen = false;
        for (const button of this._buttons) {
            if (!button.container.visible) continue;
            this._callAgent('SetStripPlace', new GLib.Variant('(siiiis)', [button.topic, ...button.place(), 'top']));
        }
        this._callAgent('PopUpMenu', new GLib.Variant('(siis)', [topic, x, y, 'top']));
    }

    _hovered(button, hovered) {
        if (!hovered) {
            if (this._toolTipButton === button) {
                this._toolTipButton = null;
                this._toolTip.hide();
            }
            return;
        }
        this._toolTipButton = button;
        this._showToolTip(button);
    }

    // Asks the agent for the strip's tool tip and shows it while the pointer
    // is still there.
    _showToolTip(button) {
        const cancellable = this._cancellable;
        Gio.DBus.session.call(
            AGENT_NAME, STRIPS_PATH, STRIPS_INTERFACE, 'GetToolTip', new GLib.Variant('(s)', [button.topic]),
            new GLib.VariantType('(s)'), Gio.DBusCallFlags.NO_AUTO_START, CALL_TIMEOUT_MS, cancellable,
            (bus, result) => {
                if (cancellable.is_cancelled() || this._toolTipButton !== button) return;
                try {
                    const [text] = bus.call_finish(result).deepUnpack();
                    this._toolTip.showBelow(button.actor, text.slice(0, 2000));
                } catch (error) {
                    this._toolTip.hide();
                }
            });
    }

    _queueFit() {
        if (this._fitLater) return;
        this._fitLater = GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
            this._fitLater = 0;
            this._fit();
            return GLib.SOURCE_REMOVE;
        });
    }

    // The room the shell gives the strips: the right box gets at most half
    // of the bar beside the clock, and the other indicators take their part
    // of it. Stage pixels.
    _stripsRoom() {
        const panel = Main.panel;
        const [, centerWidth] = panel._centerBox.get_preferred_width(-1);
        const [, rightWidth] = panel._rightBox.get_preferred_width(-1);
        let ours = 0;
        for (const button of this._buttons)
            if (button.container.visible) ours += button.naturalWidth();
        const side = Math.floor(Math.max(0, (panel.width - centerWidth) / 2));
        return Math.max(0, side - (rightWidth - ours) - SPACE_MARGIN);
    }

    // Tells the agent the room (once per change) and hides the buttons that
    // still do not fit, from the last.
    _fit() {
        if (!this._toolTip || !(Main.panel.width > 0)) return;
        const room = this._stripsRoom();
        // The images alone: every button adds its padding on both sides.
        const length = Math.max(1, room - 2 * STRIP_PADDING);
        const space = [length, Math.round(Main.panel.height), 'horizontal', 2 * STRIP_PADDING];
        if (!this._sentSpace || space.some((value, index) => value !== this._sentSpace[index])) {
            this._sentSpace = space;
            this._callAgent('SetPanelSpace', new GLib.Variant('(iisi)', space));
        }
        let used = 0;
        for (const button of this._buttons) {
            used += button.naturalWidth();
            const fits = used <= room;
            if (fits !== button.container.visible) button.container.visible = fits;
        }
    }

    // The top bar's own text and background colours, sent when the agent
    // appears and whenever they change.
    _sendPanelColors() {
        const node = Main.panel.get_theme_node();
        const colors = [colorText(node.get_foreground_color()), colorText(node.get_background_color())];
        if (this._sentColors && colors.every((color, index) => color === this._sentColors[index])) return;
        this._sentColors = colors;
        this._callAgent('SetPanelColors', new GLib.Variant('(ss)', colors));
    }

    // Calls the agent; `done` (if given) runs once it answered.
    _callAgent(method, parameters, done = null) {
        const cancellable = this._cancellable;
        Gio.DBus.session.call(
            AGENT_NAME, STRIPS_PATH, STRIPS_INTERFACE, method, parameters, null, Gio.DBusCallFlags.NO_AUTO_START,
            CALL_TIMEOUT_MS, cancellable, (bus, result) => {
                try {
                    bus.call_finish(result);
                } catch (error) {
                    if (!cancellable.is_cancelled() && !agentIsAbsent(error))
                        this._report(`${method} failed: ${error.message}`);
                }
                if (done && !cancellable.is_cancelled()) done();
            });
    }

    // Logs a problem once, not again while it repeats.
    _report(problem) {
        if (problem === this._lastProblem) return;
        this._lastProblem = problem;
        console.warn(`Vantrel strips: ${problem}`);
    }
}
