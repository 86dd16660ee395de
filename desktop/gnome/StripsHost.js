// The panel host of the strips in the top bar. While enabled it announces
// itself to the agent with the file hosts/gnome.<shell pid> in the agent's
// runtime folder, keeps one StripButton per active strip in the agent's
// order (asking the agent's /Strips object at start, whenever the agent's
// name appears and on every StripsChanged), asks the agent to pop up an
// item's menu below its button on click, and gives the agent the top bar's
// colours so the strips are drawn to be read on it.

const AGENT_NAME = 'com.veltrax.demo.vantrelmenu';
const STRIPS_PATH = '/Strips';
const STRIPS_INTERFACE = 'com.veltrax.demo.vantrelmenu.Strips';
const CALL_TIMEOUT_MS = 5000;
const TOPIC_PATTERN = /^[A-Za-z0-9]+$/;
const LARGEST_STRIP_PIXELS = 8192;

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
        this._lastProblem = null;
    }

    enable() {
        this._cancellable = new Gio.Cancellable();
        this._announce();
        const bus = Gio.DBus.session;
        this._changedId = bus.signal_subscribe(
            AGENT_NAME, STRIPS_INTERFACE, 'StripsChanged', STRIPS_PATH, null, Gio.DBusSignalFlags.NONE,
            () => this._askForStrips());
        this._watchId = Gio.bus_watch_name(
            Gio.BusType.SESSION, AGENT_NAME, Gio.BusNameWatcherFlags.NONE, () => this._agentAppeared(),
            () => this._agentVanished());
        this._styleId = Main.panel.connect('style-changed', () => this._sendPanelColors());
        this._askForStrips();
    }

    disable() {
        this._cancellable.cancel();
        this._cancellable = null;
        Gio.DBus.session.signal_unsubscribe(this._changedId);
        Gio.bus_unwatch_name(this._watchId);
        Main.panel.disconnect(this._styleId);
        this._changedId = this._watchId = this._styleId = 0;
        this._removeButtons();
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
        this._sendPanelColors();
        this._askForStrips();
    }

    _agentVanished() {
        this._sentColors = null;
        this._removeButtons();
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
                this._buttons.push(new StripButton(strip.topic, index, (x, y) => this._popUpMenu(strip.topic, x, y)));
            });
        }
        strips.forEach((strip, index) => {
            if (!this._buttons[index].show(strip)) this._report(`cannot read ${strip.path}`);
        });
    }

    _removeButtons() {
        for (const button of this._buttons) button.destroy();
        this._buttons = [];
    }

    // The menu opens below the button's bottom-left corner (x, y).
    _popUpMenu(topic, x, y) { this._callAgent('PopUpMenu', new GLib.Variant('(siis)', [topic, x, y, 'top'])); }

    // The top bar's own text and background colours, sent when the agent
    // appears and whenever they change.
    _sendPanelColors() {
        const node = Main.panel.get_theme_node();
        const colors = [colorText(node.get_foreground_color()), colorText(node.get_background_color())];
        if (this._sentColors && colors.every((color, index) => color === this._sentColors[index])) return;
        this._sentColors = colors;
        this._callAgent('SetPanelColors', new GLib.Variant('(ss)', colors));
    }

    _callAgent(method, parameters) {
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
            });
    }

    // Logs a problem once, not again while it repeats.
    _report(problem) {
        if (problem === this._lastProblem) return;
        this._lastProblem = problem;
        console.warn(`Vantrel strips: ${problem}`);
    }
}
