// Real input for the Wayland host tests: moves KWin's pointer to absolute
// points, presses and releases buttons and keys through the compositor's
// fake-input protocol (org_kde_kwin_fake_input), so that every client, the
// Xwayland ones too, sees it as the user's own input.
//
// Usage: vantrel_test_wayland_input [STEP...]
//   move X Y     the pointer to (X, Y) in the compositor's pixels
//   click N      press and release button N (1 left, 2 middle, 3 right)
//   press N      press button N
//   release N    release button N
//   key NAME     press and release a key: Escape, Up, Down, Left, Right,
//                Home, End, PageUp, PageDown, Return, Enter, space
//
// The steps go in order, each one a round trip, so that the compositor has
// handled one before the next. KWin offers the protocol only to clients its
// desktop files allow (X-KDE-Wayland-Interfaces) unless it runs with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1, as the tests start it.
//
// Without steps it reads lines of steps from its standard input and answers
// each with "ok" or "failed", keeping its device for as long as it runs.
//
// Exit status: 0 when every step was sent, 1 on a bad step, 2 when the
// compositor or its protocol is not there.

#include <linux/input-event-codes.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

namespace {

bool is(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

org_kde_kwin_fake_input* fakeInput = nullptr;

void announced(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (is(interface, org_kde_kwin_fake_input_interface.name) && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void withdrawn(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {announced, withdrawn};

struct NamedCode {
    const char* name;
    uint32_t code;
};

const NamedCode keys[] = {
    {"Escape", KEY_ESC},        {"Up", KEY_UP},        {"Down", KEY_DOWN},     {"Left", KEY_LEFT},
    {"Right", KEY_RIGHT},       {"Home", KEY_HOME},    {"End", KEY_END},       {"PageUp", KEY_PAGEUP},
    {"PageDown", KEY_PAGEDOWN}, {"Return", KEY_ENTER}, {"Enter", KEY_KPENTER}, {"space", KEY_SPACE},
};

bool keyCode(const char* name, uint32_t* code) {
    for (const NamedCode& key : keys) {
        if (is(key.name, name)) {
            *code = key.code;
            return true;
        }
    }
    return false;
}

bool buttonCode(const char* name, uint32_t* code) {
    const NamedCode buttons[] = {{"1", BTN_LEFT}, {"2", BTN_MIDDLE}, {"3", BTN_RIGHT}};
    for (const NamedCode& button : buttons) {
        if (is(button.name, name)) {
            *code = button.code;
            return true;
        }
    }
    return false;
}

bool number(const char* text, int* value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < -100000 || parsed > 100000) return false;
    *value = static_cast<int>(parsed);
    return true;
}

// Runs the steps of one command line; 0 when all ran.
int runSteps(wl_display* display, const std::vector<std::string>& words) {
    int status = 0;
    for (std::size_t i = 0; i < words.size() && status == 0; ++i) {
        const char* step = words[i].c_str();
        const char* first = i + 1 < words.size() ? words[i + 1].c_str() : nullptr;
        int x = 0, y = 0;
        uint32_t code = 0;
        if (is(step, "move") && i + 2 < words.size() && number(words[i + 1].c_str(), &x) &&
            number(words[i + 2].c_str(), &y)) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int(x), wl_fixed_from_int(y));
            i += 2;
        } else if ((is(step, "click") || is(step, "press") || is(step, "release")) && first &&
                   buttonCode(first, &code)) {
            if (!is(step, "release")) org_kde_kwin_fake_input_button(fakeInput, code, WL_POINTER_BUTTON_STATE_PRESSED);
            if (is(step, "click")) wl_display_roundtrip(display);
            if (!is(step, "press")) org_kde_kwin_fake_input_button(fakeInput, code, WL_POINTER_BUTTON_STATE_RELEASED);
            ++i;
        } else if (is(step, "key") && first && keyCode(first, &code)) {
            org_kde_kwin_fake_input_keyboard_key(fakeInput, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_display_roundtrip(display);
            org_kde_kwin_fake_input_keyboard_key(fakeInput, code, WL_KEYBOARD_KEY_STATE_RELEASED);
            ++i;
        } else {
            std::fprintf(stderr, "vantrel_test_wayland_input: bad step at \"%s\"\n", step);
            status = 1;
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "vantrel_test_wayland_input: the compositor closed the connection\n");
            status = 2;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "vantrel_test_wayland_input: no Wayland display (WAYLAND_DISPLAY)\n");
        return 2;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "vantrel_test_wayland_input: the compositor offers no org_kde_kwin_fake_input v4\n");
        wl_display_disconnect(display);
        return 2;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Vantrel tests", "Input for the desktop host tests");
    wl_display_roundtrip(display);

    int status = 0;
    if (argc > 1) {
        status = runSteps(display, std::vector<std::string>(argv + 1, argv + argc));
    } else {
        // Steps line by line from the standard input, each answered "ok" or
        // "failed": the device stays while the tool runs. (The compositor's
        // seat has a pointer only while a device gives one: a tool that left
        // after each step would take the pointer away from the clients, and
        // with it the buttons it pressed.)
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::vector<std::string> steps{std::istream_iterator<std::string>(words), {}};
            const int result = runSteps(display, steps);
            std::cout << (result == 0 ? "ok" : "failed") << std::endl;
            if (result == 2) {
                status = 2;
                break;
            }
        }
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
