// The agent's open menu as an image, for an agent that cannot show windows
// of its own (a Wayland session without Xwayland): shown in the top chrome
// below its strip, at its true size, with the pointer over it passed on to
// the agent in image pixels. One pointer call at a time: moves made while one
// is on its way are folded into the latest; presses and releases wait their turn.

class MenuPicture {
    // `onPointer(x, y, kind, done)` passes the pointer on and calls `done`
    // once the agent answered.
    constructor(onPointer) {
        this._onPointer = onPointer;
        this._content = null;
        this._scale = 1;
        this._path = null;
        this._busy = false;
        this._queue = [];
        this._widget = new St.Widget({reactive: true, visible: false});
        this._eventId = this._widget.connect('event', (actor, event) => this._onEvent(event));
        Main.layoutManager.addTopChrome(this._widget);
    }

    destroy() {
        this._widget.disconnect(this._eventId);
        this._widget.destroy();
        this._widget = null;
        this._content = null;
    }

    get visible() { return this._widget.visible; }

    // Whether the stage actor `actor` is the picture.
    contains(actor) { return actor !== null && actor === this._widget; }

    // Shows the image at `path` with its top-left corner at (x, y) in stage
    // pixels, kept inside the monitor; false when it cannot be read.
    show(path, scale, x, y) {
        const shown = showImageFile(this._widget, this._content, path);
        if (!shown) return false;
        const {width, height} = shown;
        this._content = shown.content;
        // Image pixels over the device pixel ratio are points; the stage
        // counts points times the shell's scale factor.
        this._scale = St.ThemeContext.get_for_stage(global.stage).scale_factor / scale;
        const stageWidth = Math.round(width * this._scale);
        const stageHeight = Math.round(height * this._scale);
        this._widget.set_size(stageWidth, stageHeight);
        const monitor = Main.layoutManager.primaryMonitor;
        const left = Math.max(monitor.x, Math.min(x, monitor.x + monitor.width - stageWidth));
        const top = Math.max(monitor.y, Math.min(y, monitor.y + monitor.height - stageHeight));
        this._widget.set_position(left, top);
        this._widget.show();
        this._path = path;
        return true;
    }

    hide() {
        this._widget.hide();
        this._path = null;
        this._queue = [];
    }

    _onEvent(event) {
        let kind = null;
        switch (event.type()) {
            case Clutter.EventType.MOTION:
                kind = 'move';
                break;
            case Clutter.EventType.BUTTON_PRESS:
            case Clutter.EventType.TOUCH_BEGIN:
                kind = 'press';
                break;
            case Clutter.EventType.BUTTON_RELEASE:
            case Clutter.EventType.TOUCH_END:
                kind = 'release';
                break;
            case Clutter.EventType.LEAVE:
                kind = 'leave';
                break;
            default:
                return Clutter.EVENT_PROPAGATE;
        }
        const [stageX, stageY] = event.get_coords();
        const [left, top] = this._widget.get_transformed_position();
        const x = Math.max(0, Math.round((stageX - left) / this._scale));
        const y = Math.max(0, Math.round((stageY - top) / this._scale));
        this._send(x, y, kind);
        return Clutter.EVENT_STOP;
    }

    _send(x, y, kind) {
        const last = this._queue[this._queue.length - 1];
        if (kind === 'move' && last?.[2] === 'move')
            this._queue[this._queue.length - 1] = [x, y, kind];
        else
            this._queue.push([x, y, kind]);
        this._sendNext();
    }

    _sendNext() {
        if (this._busy || this._queue.length === 0) return;
        this._busy = true;
        const [x, y, kind] = this._queue.shift();
        this._onPointer(x, y, kind, () => {
            this._busy = false;
            if (this._widget?.visible)
                this._sendNext();
            else
                this._queue = [];
        });
    }
}
