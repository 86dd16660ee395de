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

const ACTIVATION_KEYS = [Clutter.KEY_Return, Clutter.KEY_KP_Enter, Clutter.KEY_space];

class StripButton {
    // Adds the button at `index` of the top bar's right box. `onActivate(x,
    // y)` gets the button's bottom-left corner in stage coordinates when it
    // is clicked, touched or activated from the keyboard.
    constructor(topic, index, onActivate) {
        this.topic = topic;
        this._onActivate = onActivate;
        this._path = null;
        this._content = null;
        this._image = new St.Widget({y_align: Clutter.ActorAlign.CENTER, y_expand: true});
        this._button = new PanelMenu.Button(0.0, topic, true);
        this._button.add_child(this._image);
        this._eventId = this._button.connect('event', (actor, event) => this._onEvent(event));
        Main.panel.addToStatusArea(`vantrel-strip-${topic}`, this._button, index, 'right');
    }

    destroy() {
        this._button.disconnect(this._eventId);
        this._button.destroy();
        this._image = null;
        this._content = null;
    }

    // Shows the strip's image, read only when its file name changed. False
    // when the file cannot be read: the previous image stays.
    show(strip) {
        this._button.accessible_name = strip.title;
        if (strip.path === this._path) return true;
        let pixbuf;
        try {
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(strip.path);
        } catch (error) {
            return false;
        }
        const width = pixbuf.get_width();
        const height = pixbuf.get_height();
        if (!this._content || this._content.preferred_width !== width || this._content.preferred_height !== height) {
            this._content = new St.ImageContent({preferred_width: width, preferred_height: height});
            this._image.set_content(this._content);
        }
        setImagePixels(this._content, pixbuf);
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
                return Clutter.EVENT_STOP;
            case Clutter.EventType.BUTTON_RELEASE:
            case Clutter.EventType.TOUCH_END:
                // On release: the agent's menu grabs the pointer, which fails
                // while the shell still holds it for a pressed button.
                this._activate();
                return Clutter.EVENT_STOP;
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
