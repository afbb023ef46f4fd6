#!/usr/bin/env python3
"""The ostinel window as a user meets it: the real program on a private X server with a window
manager (openbox, which moves windows for _NET_WM_MOVERESIZE), driven only through the X server
(XTest, by xdotool) and judged by what the screen shows (read back with XGetImage).

Arguments: the program, a scratch folder (emptied first). Every process it starts dies with it,
and the scratch folder is removed when the test passes.
"""

import ctypes
import ctypes.util
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

PROGRAM = os.path.abspath(sys.argv[1])
WORK = os.path.abspath(sys.argv[2])

# Where things are in the 1080 × 694 window, in window pixels: the middles of the menu titles,
# of the controls clicked, of the rows chosen, and the regions read back.
TITLES = {"File": 120, "Edit": 161, "Performance": 227, "Settings": 303, "Help": 355}
TITLE_Y = 22
RACK_TOGGLE = (510, 22)
EMPTY_BAR = (750, 22)
PARKED = (650, 22)  # the pointer's place while the screen is read: empty bar space
PLAY = (423, 83)
LEVER = (623, 92)  # the A/B lever
TEMPO = (737, 85)  # the tempo display
CHART_FIELD = (600, 554)
CHART_TEXT = (120, 544, 820, 564)
STYLE_DRAWER = (132, 502)
APPEARANCE_ROW = (340, 124)  # Settings > Panel finish
COPY_ROW = (229, 124)  # Edit > Copy to other take
SETTINGS_MENU = (275, 36, 520, 176)  # the open Settings menu, rows "Panel finish" and "Language"
EDIT_MENU = (142, 36, 388, 206)
LEVER_LAMPS = (632, 62, 643, 125)  # A at the top, B at the bottom
GUIDE_ROW = (409, 56)  # Help > Playing guide
GUIDE_CLOSE = (173, 145)
STATUS_LINE = (0, 670, 300, 690)  # left, top, right, bottom
INSTRUMENT_AREA = (0, 345, 1080, 520)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return condition


# ---- processes ---------------------------------------------------------------------------------

libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def die_with_parent():
    # A test killed at its time limit takes the X server, the window manager and the program
    # with it.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


started = []


def start(args, env=None, **kwargs):
    proc = subprocess.Popen(args, env=env, preexec_fn=die_with_parent, **kwargs)
    started.append(proc)
    return proc


def stop_all():
    for proc in reversed(started):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def wait_for(condition, seconds, step=0.02):
    """Polls until the condition gives a true value; returns it, or None after `seconds`."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(step)


# ---- the X server ------------------------------------------------------------------------------


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
        ("obdata", ctypes.c_void_p),
        ("f", ctypes.c_void_p * 6),
    ]


class Screen:
    """Reads pixels of the root window, where the window manager shows every window."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the X display " + display)
        self.root = self.x.XDefaultRootWindow(self.display)
        self.destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))

    def grab(self, left, top, right, bottom):
        """The rectangle's pixels as rows of (blue, green, red, pad) bytes."""
        image = self.x.XGetImage(self.display, self.root, left, top, right - left, bottom - top,
                                 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            img = image.contents
            assert img.bits_per_pixel == 32
            rows = [ctypes.string_at(img.data + y * img.bytes_per_line, img.width * 4)
                    for y in range(img.height)]
        finally:
            self.destroy(image.contents.f[1])(image)
        return Shot(rows, right - left, bottom - top)

    def close(self):
        self.x.XCloseDisplay(self.display)


class Shot:
    def __init__(self, rows, width, height):
        self.rows = rows
        self.width = width
        self.height = height

    def rgb(self, x, y):
        p = self.rows[y][x * 4:x * 4 + 3]
        return (p[2], p[1], p[0])

    def __eq__(self, other):
        return self.rows == other.rows

    def changed_fraction(self, other):
        """The share of pixels that differ by more than a little in any channel."""
        changed = 0
        for a, b in zip(self.rows, other.rows):
            if a == b:
                continue
            for i in range(0, len(a), 4):
                if (abs(a[i] - b[i]) > 24 or abs(a[i + 1] - b[i + 1]) > 24 or
                        abs(a[i + 2] - b[i + 2]) > 24):
                    changed += 1
        return changed / float(self.width * self.height)

    def differing_fraction(self, other):
        """The share of pixels that differ at all."""
        differing = 0
        for a, b in zip(self.rows, other.rows):
            if a == b:
                continue
            for i in range(0, len(a), 4):
                if a[i:i + 3] != b[i:i + 3]:
                    differing += 1
        return differing / float(self.width * self.height)

    def changed_columns(self, other):
        """The leftmost and rightmost columns that differ, or None."""
        lo, hi = None, None
        for a, b in zip(self.rows, other.rows):
            if a == b:
                continue
            for i in range(0, len(a), 4):
                if a[i:i + 3] != b[i:i + 3]:
                    x = i // 4
                    lo = x if lo is None else min(lo, x)
                    hi = x if hi is None else max(hi, x)
        return None if lo is None else (lo, hi)

    def count(self, predicate):
        n = 0
        for y in range(self.height):
            for x in range(self.width):
                if predicate(self.rgb(x, y)):
                    n += 1
        return n


# ---- the sound card ----------------------------------------------------------------------------


class PipeDrain:
    """Reads the ALSA file sink's pipe no faster than a sound card plays (48,000 stereo frames
    of 32-bit floats a second), so the stream keeps real time and has a playback clock."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path, 0o600)
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        rate = 48000 * 2 * 4
        start = time.monotonic()
        total = 0.0
        try:
            while not self.stop:
                elapsed = time.monotonic() - start
                total = max(total, elapsed * rate - 0.02 * rate)  # never a burst after a stall
                if total > elapsed * rate:
                    time.sleep(0.001)
                    continue
                try:
                    got = len(os.read(fd, 3840))
                except BlockingIOError:
                    got = 0
                if got > 0:
                    total += got
                else:
                    time.sleep(0.001)
        finally:
            os.close(fd)

    def close(self):
        self.stop = True
        self.thread.join()


# ---- the test ----------------------------------------------------------------------------------


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "data"))
    env = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LC_ALL", "LC_MESSAGES", "LANGUAGE"):
        env.pop(name, None)
    env["LANG"] = "C.UTF-8"

    # Started without a display number, Xvfb takes the lowest free one, which a server still
    # shutting down can take away again. So a number is drawn from a wide range and reserved
    # first, by the lock every private test server takes ("/tmp/.ostinel-x-N.lock"), whose
    # descriptor the server inherits and keeps until it has ended; a reserved number is skipped,
    # and one that a server from elsewhere holds makes Xvfb exit at once, so the next is tried.
    number = b""
    attempts = 0
    for candidate in range(64):
        if attempts == 16:
            break
        chosen = 1000 + (os.getpid() * 7919 + candidate * 104729) % 30000
        try:
            lock = os.open("/tmp/.ostinel-x-%d.lock" % chosen, os.O_RDONLY | os.O_CREAT, 0o644)
        except OSError:
            continue
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(lock)
            continue
        attempts += 1
        read_end, write_end = os.pipe()
        server = start(["Xvfb", ":%d" % chosen, "-displayfd", str(write_end), "-screen", "0",
                        "1280x1024x24", "-nolisten", "tcp", "-noreset"], env=env,
                       pass_fds=(write_end, lock), stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if number.endswith(b"\n"):
            break  # the server keeps the number held; this script's copy goes with it
        server.wait()
        os.close(lock)
    if not number.endswith(b"\n"):
        raise RuntimeError("the X server did not start")
    display = ":" + number.decode().strip()
    env["DISPLAY"] = display

    def x(*args, timeout=10):
        return subprocess.run(list(args), env=env, capture_output=True, text=True,
                              timeout=timeout)

    start(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
          stderr=subprocess.DEVNULL)
    if not wait_for(lambda: "window id" in x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout,
                    20):
        raise RuntimeError("the window manager did not start")

    drain = PipeDrain(os.path.join(WORK, "sink.pipe"))
    with open(os.path.join(WORK, "asound.conf"), "w") as conf:
        conf.write('pcm.sink { type null }\n'
                   'pcm.!default { type file; slave.pcm "sink"; file "%s"; format raw }\n'
                   % drain.path)
    program_env = dict(env)
    program_env.update({"XDG_DATA_HOME": os.path.join(WORK, "data"),
                        "ALSA_CONFIG_PATH": os.path.join(WORK, "asound.conf"),
                        "ASAN_OPTIONS": "detect_leaks=0"})
    stderr = open(os.path.join(WORK, "stderr"), "w")
    program = start([PROGRAM], env=program_env, stderr=stderr)
    screen = Screen(display)
    try:
        run_checks(x, screen, program)
    finally:
        screen.close()
        stop_all()
        drain.close()
        stderr.close()
    with open(os.path.join(WORK, "stderr")) as f:
        diagnostics = f.read()
    if failures:
        print("program's standard error:\n" + diagnostics)
        return 1
    shutil.rmtree(WORK, ignore_errors=True)
    return 0


def run_checks(x, screen, program):
    def window_id():
        found = x("xdotool", "search", "--onlyvisible", "--name", "^Ostinel$").stdout.split()
        return found[0] if found else None

    wid = wait_for(window_id, 60, 0.05)
    if not check(wid is not None, "the window is mapped"):
        return

    def origin():
        out = x("xdotool", "getwindowgeometry", "--shell", wid).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    ox, oy, width, height = origin()
    check((width, height) == (1080, 694), "the window is 1080 × 694, not %d × %d" % (width, height))

    def grab(rect):
        left, top, right, bottom = rect
        return screen.grab(ox + left, oy + top, ox + right, oy + bottom)

    def whole():
        return grab((0, 0, width, height))

    def click(at):
        # Press and release in one go, as synthetic clicks, remote desktops and touch deliver
        # them.
        x("xdotool", "mousemove", str(ox + at[0]), str(oy + at[1]), "click", "1")

    def park():
        x("xdotool", "mousemove", str(ox + PARKED[0]), str(oy + PARKED[1]))

    def settled(rect, quiet=0.25, limit=10.0):
        """The region once it has stayed the same for `quiet` seconds (None if it never did)."""
        end = time.monotonic() + limit
        last = grab(rect)
        since = time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.03)
            now = grab(rect)
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return now
        return None

    # The window class names the application for the desktop.
    wm_class = x("xprop", "-id", wid, "WM_CLASS").stdout.strip()
    check(wm_class == 'WM_CLASS(STRING) = "com.tarnelsoftware.ostinel", '
          '"com.tarnelsoftware.ostinel"', "window class: " + wm_class)

    # Ready: the opening take is prepared and the status line has settled.
    x("xdotool", "windowfocus", "--sync", wid)
    click((150, 680))  # the first click into the window, on the status line, which does nothing
    park()

    def drawn():
        # The window is black until its first frame is on the screen.
        return grab(STATUS_LINE).count(lambda p: max(p) > 40) > 50

    if not check(wait_for(drawn, 60, 0.1), "the window draws its status line"):
        return
    if not check(settled(STATUS_LINE, 0.5, 60) is not None, "the status line settles"):
        return
    bar = (0, 0, width, 44)

    # Each menu title opens its own menu (just below the title) on a click; Escape closes it.
    strip = (0, 47, width, 58)  # the top of an open menu, under the bar
    for title, middle in TITLES.items():
        area = (middle - 70, 44, middle + 260, 145)
        own_strip = (middle - 70, 47, width, 58)
        before = settled(area)
        strip_before = settled(own_strip)
        click((middle, TITLE_Y))
        opened = wait_for(
            lambda: (lambda s: s.changed_columns(strip_before) and s)(grab(own_strip)), 5)
        if check(opened, "a click on %s opens its menu" % title):
            lo, _ = opened.changed_columns(strip_before)
            check(lo <= 70, "the %s menu opens under its title (left edge %d, title at %d)"
                  % (title, middle - 70 + lo, middle))
        x("xdotool", "key", "Escape")
        park()
        check(wait_for(lambda: grab(area).changed_fraction(before) < 0.01, 5),
              "Escape closes the %s menu" % title)

    def open_menu(title):
        strip_before = grab(strip)
        click((TITLES[title], TITLE_Y))
        wait_for(lambda: grab(strip).changed_columns(strip_before), 5)
        time.sleep(0.2)

    # What a click changes shows with no further input: a still user sends the window nothing.
    # The user should see it within 200 ms; the poll waits far longer, so that a loaded machine
    # is reported by the measured delay rather than failed by chance.
    want_delay = 0.2
    ceiling = 3.0
    delays = {}

    def shows_without_input(what, at, changed):
        """Rests the pointer on `at`, clicks there and sends nothing more until `changed()`
        holds; returns whether it did."""
        x("xdotool", "mousemove", str(ox + at[0]), str(oy + at[1]))
        settled((at[0] - 30, at[1] - 10, at[0] + 30, at[1] + 10), 0.15)
        # Held as a hand holds it, so that the press and the release come in frames of their
        # own.
        x("xdotool", "mousedown", "1")
        time.sleep(0.08)
        clicked_at = time.monotonic()
        x("xdotool", "mouseup", "1")
        shown = wait_for(changed, ceiling, 0.005)
        delay = time.monotonic() - clicked_at
        if check(shown, "%s shows within %.0f s with no input after the click" % (what, ceiling)):
            delays[what] = delay
            if delay > want_delay:
                print("note: %s took %.0f ms (the goal is %.0f ms; is the machine loaded?)"
                      % (what, delay * 1000, want_delay * 1000), flush=True)
        return shown

    def closed_without_input(what, area):
        """The menu area, left alone, looks as it does once the pointer has moved away."""
        alone = settled(area, 0.15)
        park()
        moved = settled(area, 0.15)
        check(alone is not None and moved is not None and alone.changed_fraction(moved) < 0.01,
              "after %s the menu is closed with no input" % what)

    # An entry runs: Settings > Panel finish switches the bar to the other finish.
    bar_before = settled(bar)
    open_menu("Settings")
    shows_without_input("Settings > Panel finish", APPEARANCE_ROW,
                        lambda: grab(bar).changed_fraction(bar_before) > 0.5)
    closed_without_input("Settings > Panel finish", SETTINGS_MENU)
    open_menu("Settings")
    click(APPEARANCE_ROW)
    park()
    check(wait_for(lambda: grab(bar).changed_fraction(bar_before) < 0.01, 5),
          "choosing Panel finish again switches back")

    # Edit > Copy to other take reports itself on the status line; then both takes are equal,
    # and the lever still shows the other take at once.
    status_before = settled(STATUS_LINE)
    open_menu("Edit")
    shows_without_input("Edit > Copy to other take", COPY_ROW,
                        lambda: grab(STATUS_LINE).changed_fraction(status_before) > 0.001)
    closed_without_input("Edit > Copy to other take", EDIT_MENU)
    def lit_lamp():
        """The take whose lamp beside the lever is lit."""
        lamps = grab(LEVER_LAMPS)
        a = max(lamps.rgb(x_, y_)[0] for x_ in range(lamps.width) for y_ in range(0, 10))
        b = max(lamps.rgb(x_, y_)[0] for x_ in range(lamps.width)
                for y_ in range(lamps.height - 10, lamps.height))
        return "A" if a > b else "B"

    check(lit_lamp() == "A", "take A is shown before the lever is used")
    for side in ("B", "A"):
        shows_without_input("the A/B lever to %s" % side, LEVER, lambda: lit_lamp() == side)
        park()
    print("click to shown result: " + ", ".join(
        "%s %.0f ms" % (what, delay * 1000) for what, delay in delays.items()), flush=True)

    # A tooltip shows once the pointer has rested on a control for the delay, with no input.
    tooltip_delay = 0.45

    def tooltip_after(at):
        """Seconds from resting the pointer on `at` to a tooltip beside it, or None."""
        left, top = at[0] + 26, at[1] + 6  # inside the tooltip, which opens beside the pointer
        area = (left, top, min(left + 30, width), top + 14)
        for _ in range(3):
            park()
            settled(area, 0.1)
            x("xdotool", "mousemove", str(ox + at[0]), str(oy + at[1]))
            rested_at = time.monotonic()
            hovered = settled(area, 0.08)  # the control's own hover look, before the delay
            if hovered is None or time.monotonic() - rested_at > tooltip_delay - 0.05:
                continue  # too slow to see the control without its tooltip: once more
            shown = wait_for(lambda: grab(area).differing_fraction(hovered) > 0.3, ceiling)
            return time.monotonic() - rested_at if shown else None
        return None

    for name, at in (("Play", PLAY), ("the A/B lever", LEVER), ("the tempo display", TEMPO)):
        after = tooltip_after(at)
        if check(after is not None, "resting the pointer on %s shows its tooltip" % name):
            check(after >= tooltip_delay - 0.05, "the tooltip of %s waits for the delay "
                  "(%.0f ms)" % (name, after * 1000))
            print("tooltip of %s after %.0f ms" % (name, after * 1000), flush=True)
    park()

    # Help > Playing guide opens the guide over the body; its close button closes it.
    guide_area = (50, 120, 385, 565)
    guide_before = settled(guide_area)
    open_menu("Help")
    click(GUIDE_ROW)
    park()
    check(wait_for(lambda: grab(guide_area).changed_fraction(guide_before) > 0.3, 5),
          "Help > Playing guide opens the guide")
    # Menus lie above the windows drawn in the program's window: the Settings menu over the
    # guide looks as it does without it.
    open_menu("Settings")
    over_guide = settled(SETTINGS_MENU)
    x("xdotool", "key", "Escape")
    click(GUIDE_CLOSE)
    park()
    wait_for(lambda: grab(guide_area).changed_fraction(guide_before) < 0.002, 5)
    open_menu("Settings")
    alone = settled(SETTINGS_MENU)
    x("xdotool", "key", "Escape")
    park()
    check(over_guide is not None and alone is not None and
          over_guide.changed_fraction(alone) < 0.01,
          "the Settings menu is drawn above the open guide")
    open_menu("Help")
    click(GUIDE_ROW)
    park()
    wait_for(lambda: grab(guide_area).changed_fraction(guide_before) > 0.3, 5)
    click(GUIDE_CLOSE)
    park()
    check(wait_for(lambda: grab(guide_area).changed_fraction(guide_before) < 0.002, 5),
          "the guide's close button closes it")

    # The rack toggle swaps the instrument area's faces, and back.
    face = settled(INSTRUMENT_AREA)
    click(RACK_TOGGLE)
    park()
    swapped = wait_for(lambda: grab(INSTRUMENT_AREA).changed_fraction(face) > 0.2, 5)
    check(swapped, "the rack toggle shows the sound face")
    click(RACK_TOGGLE)
    park()
    check(wait_for(lambda: grab(INSTRUMENT_AREA).changed_fraction(face) < 0.02, 5),
          "the rack toggle brings the playing-style face back")

    # The style drawer: one click opens its popup, a second one on the drawer closes it again
    # without choosing a style.
    drawer_band = (0, 44, width, height)
    drawer_before = settled(drawer_band)
    click(STYLE_DRAWER)
    check(wait_for(lambda: grab(drawer_band).changed_fraction(drawer_before) > 0.02, 5),
          "a click on the style drawer opens its popup")
    time.sleep(0.2)
    click(STYLE_DRAWER)
    park()
    check(wait_for(lambda: grab(drawer_band).changed_fraction(drawer_before) < 0.005, 5),
          "a second click on the style drawer closes its popup and picks nothing")

    # A press and drag on empty bar space moves the window; on a menu title it does not.
    def drag(at, by):
        sx, sy = ox + at[0], oy + at[1]
        x("xdotool", "mousemove", str(sx), str(sy), "mousedown", "1")
        time.sleep(0.2)  # a press held still is no drag yet
        for step in range(1, 11):
            x("xdotool", "mousemove", str(sx + by[0] * step // 10),
              str(sy + by[1] * step // 10))
            time.sleep(0.02)
        time.sleep(0.1)
        x("xdotool", "mouseup", "1")

    start_pos = origin()[:2]
    drag(EMPTY_BAR, (120, 60))
    moved = wait_for(lambda: origin()[:2] != start_pos and origin()[:2], 5)
    # The move starts once the press has dragged past a few points; the window then keeps the
    # pressed spot under the pointer, unless the screen's edge holds it back.
    check(moved and 60 <= moved[0] - start_pos[0] <= 124 and 30 <= moved[1] - start_pos[1] <= 64,
          "a drag on empty bar space moves the window by the drag (%s to %s)"
          % (start_pos, moved))
    ox, oy = origin()[:2]
    start_pos = (ox, oy)
    drag((TITLES["File"], TITLE_Y), (120, 60))
    time.sleep(0.5)
    check(origin()[:2] == start_pos, "a drag on a menu title leaves the window where it is")
    x("xdotool", "key", "Escape")
    park()

    # A double click on empty bar space maximises the window, a second one restores it: the
    # press no longer hands the pointer to the window manager before the pointer drags.
    def maximized():
        return "_NET_WM_STATE_MAXIMIZED_HORZ" in x("xprop", "-id", wid, "_NET_WM_STATE").stdout

    def double_click(at):
        x("xdotool", "mousemove", str(ox + at[0]), str(oy + at[1]), "click", "--repeat", "2",
          "--delay", "100", "1")

    restored_geometry = origin()
    double_click(EMPTY_BAR)
    if check(wait_for(maximized, 10), "a double click on empty bar space maximises the window"):
        ox, oy, width, height = wait_for(lambda: (lambda g: g[2] > 1080 and g)(origin()), 10) \
            or origin()
        settled(bar, 0.2)  # the maximised window drawn, so its bar's empty space is known
        double_click(EMPTY_BAR)
        check(wait_for(lambda: not maximized(), 10),
              "a second double click on empty bar space restores the window")
        back = wait_for(lambda: (lambda g: g[2:] == (1080, 694) and g)(origin()), 10)
        check(back, "the restored window has its size again")
        ox, oy, width, height = origin()
        # Put it back where the checks below expect it.
        if (ox, oy) != restored_geometry[:2]:
            x("xdotool", "windowmove", wid, str(restored_geometry[0]), str(restored_geometry[1]))
            wait_for(lambda: origin()[:2] == restored_geometry[:2], 5)
            ox, oy, width, height = origin()
    park()
    settled(STATUS_LINE)

    # A click delivered as press and release together focuses the chart field, and typed text
    # lands in it: the edited chart is shown in amber until it is applied.
    field_rect = CHART_TEXT

    def amber(shot):
        return shot.count(lambda p: p[0] > 200 and 140 < p[1] < 210 and p[2] < 120)

    check(amber(grab(field_rect)) == 0, "the applied chart is not shown as edited")
    click(CHART_FIELD)
    time.sleep(0.3)
    x("xdotool", "key", "End")
    x("xdotool", "type", "--delay", "30", " | G7")
    check(wait_for(lambda: amber(grab(field_rect)) > 30, 5),
          "text typed after a quick click lands in the chart field")
    x("xdotool", "key", "Escape")
    park()

    # The chart field holds at most the 2048 bytes the chart reader takes: a chart typed on past
    # them in the middle of a three-byte "♭" keeps the whole characters before it and is applied
    # (its text no longer amber) like a short one, where kept whole it would be refused.
    def applied_chart(pieces):
        """Types the pieces over the field's text and applies them with Enter; the field once
        it shows the chart applied, else None."""
        click(CHART_FIELD)
        time.sleep(0.3)
        x("xdotool", "key", "ctrl+a")
        for piece in pieces:
            # xdotool types a character the keyboard lacks by binding it to a spare key for
            # the keystroke: held long, so that the program reads the key while it is bound.
            delay = "1" if piece.isascii() else "400"
            x("xdotool", "type", "--delay", delay, piece, timeout=120)
        x("xdotool", "key", "Return")
        park()
        if not wait_for(lambda: amber(grab(field_rect)) == 0, 30):
            return None
        return settled(field_rect, 0.3)

    plain = applied_chart(["B"])
    flat = applied_chart(["B", "♭"])
    check(plain is not None and flat is not None, "the short charts B and B♭ are applied")
    if check(plain is not None and flat is not None and flat.differing_fraction(plain) > 0,
             "a ♭ typed through the X server lands in the chart field"):
        cut = applied_chart(["B", "♭", " " * 2041, "E", "♭"])
        check(cut is not None, "a chart of 2049 bytes, its last character a ♭ across the limit, "
              "is cut before that character and applied")
        check(cut is not None and cut.differing_fraction(flat) < 0.01,
              "the applied long chart shows from its start, B♭, as the short one does")

    def frames_in_a_second():
        """Distinct window images seen in one second."""
        frames = 0
        last = whole()
        end = time.monotonic() + 1.0
        while time.monotonic() < end:
            now = whole()
            if now != last:
                frames += 1
                last = now
        return frames

    want_frames = 10

    # Play, with no further input: the window shows it at once and keeps drawing while playing.
    status_before = settled(STATUS_LINE)
    clicked_at = time.monotonic()
    click(PLAY)
    changed = wait_for(lambda: grab(STATUS_LINE) != status_before, ceiling, 0.005)
    delay = time.monotonic() - clicked_at
    check(changed, "after Play the window changes with no input (within %.0f s)" % ceiling)
    if changed and delay > want_delay:
        print("note: Play took %.0f ms (the goal is %.0f ms; is the machine loaded?)"
              % (delay * 1000, want_delay * 1000), flush=True)
    time.sleep(0.3)
    frames = frames_in_a_second()
    print("Play to a changed window: %.0f ms; frames in a second while playing: %d"
          % (delay * 1000, frames), flush=True)
    check(frames >= want_frames, "while playing the window draws at least %d frames a second "
          "with no input (%d)" % (want_frames, frames))
    click(PLAY)  # stop
    park()

    # Stopped and left alone, the window draws nothing and its thread uses no CPU, once what
    # the stop set moving (the meter's needle) has come to rest.
    check(settled((0, 0, width, height), 0.5, 20) is not None, "the stopped window settles")

    def main_thread_cpu():
        with open("/proc/%d/task/%d/stat" % (program.pid, program.pid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    cpu_before = main_thread_cpu()
    time.sleep(3.0)
    idle_cpu = main_thread_cpu() - cpu_before
    print("window thread CPU over 3 s stopped: %.2f s" % idle_cpu, flush=True)
    check(idle_cpu <= 0.05, "stopped and left alone the window uses no CPU (%.2f s in 3 s)"
          % idle_cpu)

    check(program.poll() is None, "the program is still running")


if __name__ == "__main__":
    try:
        status = main()
    finally:
        stop_all()
    sys.exit(status)
