// One strip in the top bar: a panel button holding the strip's image at its
// true size. The pixels are read with GdkPixbuf into an image content of the
// button's own. (A CSS background-image would keep every file name it ever
// loaded in St's texture cache for the life of the shell, and every new
// image of a strip has a new file name.)

// Mutter 46 and later want the Cogl context first when an image content is
// given pixels; earlier versions do not. The first image tells which.
let imageBytesTakeCoglContext = null;

function setImagePixels(content, pixbuf) {
    const pixels = [
        pixbuf.read_pixel_bytes(),
        pixbuf.get_has_alpha() ? Cogl.PixelFormat.RGBA_8888 : Cogl.PixelFormat.RGB_888,
        pixbuf.get_width(),
        pixbuf.get_height(),
        pixbuf.get_rowstride(),
    ];
    if (imageBytesTakeCoglContext !== true) {
        try {
            content.set_bytes(...pixels);
            imageBytesTakeCoglContext = false;
            return;
        } catch (error) {
            if (imageBytesTakeCoglContext === false) throw error;
        }
    }
    content.set_bytes(global.stage.context.get_backend().get_cogl_context(), ...pixels);
    imageBytesTakeCoglContext = true;
}

// Reads the PNG at `path` into `content`, or into a new St.ImageContent set
// on `widget` when there is none or its size differs: {content, width,
// height}, or null when the file cannot be read.
function showImageFile(widget, content, path) {
    let pixbuf;
    try {
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path);
    } catch (error) {
        return null;
    }
    const width = pixbuf.get_width();
    const height = pixbuf.get_height();
    if (!content || content.preferred_width !== width || content.preferred_height !== height) {
        content = new St.ImageContent({preferred_width: width, preferred_height: height});
        widget.set_content(content);
    }
    setImagePixels(content, pixbuf);
    return {content, width, height};
}

const ACTIVATION_KEYS = [Clutter.KEY_Return, Clutter.KEY_KP_Enter, Clutter.KEY_space];
// Pixels on each side of a strip in its button: neighbouring strips are
// twice this apart.
const STRIP_PADDING = 6;
// How long the pointer rests on a strip before its tool tip shows.
const TOOL_TIP_DELAY_MS = 500;

// The tool tip of a strip: a label in the shell's own tool-tip style below the
// top bar, showing the item's values as text.
class StripToolTip {
    constructor() {
        this._label = new St.Label({style_class: 'dash-label', visible: false});
        this._label.clutter_text.single_line_mode = false;
        this._label.clutter_text.line_wrap = false;
        Main.layoutManager.addTopChrome(this._label, {affectsInputRegion: false});
    }

    destroy() {
        this._label.destroy();
        this._label = null;
    }

    get visible() { return this._label.visible; }

    // Shows `text` below `actor`, inside its monitor; empty text hides it.
    showBelow(actor, text) {
        if (!text) {
            this.hide();
            return;
        }
        this._label.text = text;
        this._label.show();
        const [x, y] = actor.get_transformed_position();
        const [width, height] = actor.get_transformed_size();
        const monitor = Main.layoutManager.findMonitorForActor(actor) ?? Main.layoutManager.primaryMonitor;
        const [, labelWidth] = this._label.get_preferred_width(-1);
        const left = Math.max(monitor.x, Math.min(Math.round(x + (width - labelWidth) / 2),
            monitor.x + monitor.width - labelWidth));
        this._label.set_position(left, Math.round(y + height + 4));
    }

    hide() { this._label.hide(); }
}

class StripButton {
    // Adds the button at `index` of the top bar's right box. `onActivate(x,
    // y)` gets the button's bottom-left corner in stage coordinates when it
    // is clicked, touched or activated from the keyboard; `onHover(button,
    // hovered)` hears the pointer resting on it and leaving it.
    constructor(topic, index, onActivate, onHover) {
        this.topic = topic;
        this._onActivate = onActivate;
        this._path = null;
        this._content = null;
        this._hoverTimeout = 0;
        this._pressed = false;
        this._image = new St.Widget({y_align: Clutter.ActorAlign.CENTER, y_expand: true});
        this._button = new PanelMenu.Button(0.0, topic, true);
        this._button.style = `-natural-hpadding: ${STRIP_PADDING}px; -minimum-hpadding: ${STRIP_PADDING}px;`;
        this._button.track_hover = true;
        this._button.add_child(this._image);
        this._eventId = this._button.connect('event', (actor, event) => this._onEvent(event));
        this._hoverId = this._button.connect('notify::hover', () => {
            this._clearHoverTimeout();
            if (!this._button.hover) {
                onHover(this, false);
                return;
            }
            this._hoverTimeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, TOOL_TIP_DELAY_MS, () => {
                this._hoverTimeout = 0;
                onHover(this, true);
                return GLib.SOURCE_REMOVE;
            });
        });
        Main.panel.addToStatusArea(`vantrel-strip-${topic}`, this._button, index, 'right');
    }

    destroy() {
        this._clearHoverTimeout();
        this._button.disconnect(this._eventId);
        this._button.disconnect(this._hoverId);
        this._button.destroy();
        this._image = null;
        this._content = null;
    }

    _clearHoverTimeout() {
        if (this._hoverTimeout) GLib.source_remove(this._hoverTimeout);
        this._hoverTimeout = 0;
    }

    // The actor the top bar's right box holds for this button.
    get container() { return this._button.container; }
    get actor() { return this._button; }

    // The button's natural width in stage pixels.
    naturalWidth() { return this._button.container.get_preferred_width(-1)[1]; }

    // Whether the stage actor `actor` is this button or inside it.
    contains(actor) {
        return actor !== null && (actor === this._button || this._button.contains(actor));
    }

    // The strip's rectangle on the stage (X11 root-window pixels on X11).
    place() {
        const [x, y] = this._button.get_transformed_position();
        const [width, height] = this._button.get_transformed_size();
        return [Math.round(x), Math.round(y), Math.round(width), Math.round(height)];
    }

    // Shows the strip's image, read only when its file name changed. False
    // when the file cannot be read: the previous image stays.
    show(strip) {
        this._button.accessible_name = strip.title;
        if (strip.path === this._path) return true;
        const shown = showImageFile(this._image, this._content, strip.path);
        if (!shown) return false;
        const {width, height} = shown;
        this._content = shown.content;
        // The image is its pixel size over its device pixel ratio in points,
        // and the stage counts points times the shell's scale factor.
        const scale = St.ThemeContext.get_for_stage(global.stage).scale_factor / strip.scale;
        this._image.set_size(Math.round(width * scale), Math.round(height * scale));
        this._path = strip.path;
        return true;
    }

    _onEvent(event) {
        switch (event.type()) {
            case Clutter.EventType.BUTTON_PRESS:
            case Clutter.EventType.TOUCH_BEGIN:
                this._clearHoverTimeout();
                this._pressed = true;
                return Clutter.EVENT_STOP;
            case Clutter.EventType.BUTTON_RELEASE:
            case Clutter.EventType.TOUCH_END:
                // On release: the agent's menu grabs the pointer, which fails
                // while the shell still holds it for a pressed button. Only a
                // release after a press here: on X11 the press that closes
                // the agent's open menu goes to the menu, and its release
                // alone must not open the menu again.
                if (!this._pressed) return Clutter.EVENT_STOP;
                this._pressed = false;
                this._activate();
                return Clutter.EVENT_STOP;
            case Clutter.EventType.LEAVE:
                this._pressed = false;
                break;
            case Clutter.EventType.KEY_PRESS:
                if (!ACTIVATION_KEYS.includes(event.get_key_symbol())) break;
                this._activate();
                return Clutter.EVENT_STOP;
            default:
                break;
        }
        return Clutter.EVENT_PROPAGATE;
    }

    _activate() {
        const [x, y] = this._button.get_transformed_position();
        const [, height] = this._button.get_transformed_size();
        this._onActivate(Math.round(x), Math.round(y + height));
    }
}
