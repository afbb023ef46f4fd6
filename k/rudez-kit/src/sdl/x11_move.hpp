#pragma once
// Window moves that the program starts itself on X11, from a press it already has: kept apart
// so that the Xlib names stay out of the rest of the window code.

struct SDL_Window;

namespace rudez::sdl {

/// Whether `window` is shown through X11, where the program can hand a press it holds to the
/// window manager.
bool can_start_x11_move(SDL_Window* window);

/// Asks the window manager to move the window with the pointer, as if the press that began at
/// (`x`, `y`) in window coordinates had been on its title bar; the press's release then goes
/// to the window manager, so the window is given one of its own instead. False when the
/// window is not an X11 one.
bool start_x11_move(SDL_Window* window, int x, int y);

} // namespace rudez::sdl
