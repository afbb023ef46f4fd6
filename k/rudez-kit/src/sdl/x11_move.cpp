#include "x11_move.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <X11/Xlib.h>

namespace rudez::sdl {
namespace {

struct X11Window {
    Display* display = nullptr;
    Window window = 0;
};

X11Window x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return {};
    return {info.info.x11.display, info.info.x11.window};
}

constexpr long move_direction = 8; // _NET_WM_MOVERESIZE_MOVE
constexpr long normal_source = 1;  // asked for by an application, not a pager

} // namespace

bool can_start_x11_move(SDL_Window* window) {
    return x11_window(window).display != nullptr;
}

bool start_x11_move(SDL_Window* window, int x, int y) {
    const X11Window w = x11_window(window);
    if (w.display == nullptr)
        return false;
    const Window root = DefaultRootWindow(w.display);
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    XTranslateCoordinates(w.display, w.window, root, x, y, &root_x, &root_y, &child);
    // The press gave the program the pointer; the window manager can only take it once it is
    // let go.
    XUngrabPointer(w.display, CurrentTime);

    XEvent move{};
    move.xclient.type = ClientMessage;
    move.xclient.window = w.window;
    move.xclient.message_type = XInternAtom(w.display, "_NET_WM_MOVERESIZE", False);
    move.xclient.format = 32;
    move.xclient.data.l[0] = root_x;
    move.xclient.data.l[1] = root_y;
    move.xclient.data.l[2] = move_direction;
    move.xclient.data.l[3] = Button1;
    move.xclient.data.l[4] = normal_source;
    XSendEvent(w.display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &move);

    // Without it the press would stay down for the window layer, which would then drop the
    // next press as no change.
    XEvent release{};
    release.xbutton.type = ButtonRelease;
    release.xbutton.window = w.window;
    release.xbutton.root = root;
    release.xbutton.time = CurrentTime;
    release.xbutton.x = x;
    release.xbutton.y = y;
    release.xbutton.x_root = root_x;
    release.xbutton.y_root = root_y;
    release.xbutton.state = Button1Mask;
    release.xbutton.button = Button1;
    release.xbutton.same_screen = True;
    XSendEvent(w.display, w.window, False, ButtonReleaseMask, &release);
    XFlush(w.display);
    return true;
}

} // namespace rudez::sdl
