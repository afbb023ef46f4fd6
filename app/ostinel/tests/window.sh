#!/bin/sh
# Starts the built program without arguments on a private X server, waits until its window is
# mapped, reads its window class, sends SIGTERM and expects exit status 0.
# Arguments: the program, a scratch folder (emptied first).
set -u
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work/data"

# The server and the program end with this script, even when it is killed at its time limit.
# Started without a display number, Xvfb takes the lowest free one, which a server still shutting
# down can take away again. So a number is drawn from a wide range and reserved first, by the lock
# every private test server takes ("/tmp/.ostinel-x-N.lock", held on descriptor 9, which the
# server inherits and keeps until it has ended); a reserved number is skipped, and one that a
# server from elsewhere holds makes Xvfb exit at once, so the next is tried.
# Without -noreset the server resets when its last client leaves, here the readiness check
# below, and hangs up on a client that connects during the reset: the program then finds no
# display.
xvfb=
attempt=0
candidate=0
while [ -z "$xvfb" ] && [ $attempt -lt 16 ] && [ $candidate -lt 64 ]; do
    number=$((1000 + ($$ * 7919 + candidate * 104729) % 30000))
    candidate=$((candidate + 1))
    if ! { command exec 9<>"/tmp/.ostinel-x-$number.lock"; } 2>/dev/null; then continue; fi
    if ! flock -n 9; then
        exec 9<&-
        continue
    fi
    attempt=$((attempt + 1))
    : >"$work/display"
    setpriv --pdeathsig TERM Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        -noreset 3>"$work/display" 2>/dev/null &
    server=$!
    i=0
    while [ ! -s "$work/display" ] && kill -0 "$server" 2>/dev/null && [ $i -lt 200 ]; do
        sleep 0.05
        i=$((i + 1))
    done
    if [ -s "$work/display" ]; then
        xvfb=$server
    else
        kill "$server" 2>/dev/null
        wait "$server"
        exec 9<&-
    fi
done
trap 'kill "$xvfb" 2>/dev/null' EXIT
if [ -z "$xvfb" ]; then echo "no X server"; exit 1; fi
# The number is written as the server starts; on a busy machine it may not take clients yet.
i=0
until DISPLAY=:$(cat "$work/display") xwininfo -root >/dev/null 2>&1; do
    if [ $i -ge 200 ]; then echo "the X server takes no clients"; exit 1; fi
    sleep 0.05
    i=$((i + 1))
done

# No sound card is involved: a null sink, which the program reports as unavailable.
printf 'pcm.!default { type null }\n' >"$work/asound.conf"
DISPLAY=:$(cat "$work/display") XDG_DATA_HOME="$work/data" ALSA_CONFIG_PATH="$work/asound.conf" \
    ASAN_OPTIONS=detect_leaks=0 setpriv --pdeathsig TERM "$program" 2>"$work/stderr" &
pid=$!
mapped=no
i=0
while [ $i -lt 600 ]; do
    if DISPLAY=:$(cat "$work/display") xwininfo -name Ostinel 2>/dev/null |
        grep -q 'Map State: IsViewable'; then
        mapped=yes
        break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.05
    i=$((i + 1))
done
# The window class names the application for the desktop.
wm_class=$(DISPLAY=:$(cat "$work/display") xprop -name Ostinel WM_CLASS 2>/dev/null)
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
if [ "$mapped" != yes ]; then echo "the window was never mapped"; cat "$work/stderr"; exit 1; fi
want='WM_CLASS(STRING) = "com.tarnelsoftware.ostinel", "com.tarnelsoftware.ostinel"'
if [ "$wm_class" != "$want" ]; then echo "window class: $wm_class"; exit 1; fi
if [ "$status" -ne 0 ]; then echo "exit status $status on SIGTERM"; cat "$work/stderr"; exit 1; fi
exit 0
