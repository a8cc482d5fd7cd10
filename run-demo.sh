#!/usr/bin/env bash
# The driver's main job, end to end: builds Ondak.dll and stagecheck.exe, starts the
# simulated stage controller on a pseudo-terminal, maps a COM port to it in a private Wine
# prefix, writes a MetaMorph.ini for it, and runs a short stagecheck session through the
# real DLL: open (homing the unhomed stage), the component catalogue, a move, positions.
# Exits non-zero, with a message saying which step failed, when anything goes wrong.
#
# Needs no display: the driver's message boxes are printed and answered automatically.
# Everything temporary lives in one directory under /tmp, removed on success and kept
# (with the logs) on failure. ONDAK_DEMO_KEEP=1 keeps it in any case; ONDAK_BUILD_DIR
# builds somewhere else than build/win32.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PORT=COM3            # the port named in MetaMorph.ini and mapped to the simulator's pty
DEVICE=7             # the controller's device number (the driver's default is 1)
AXIS_X=3             # controller axis used as X (default 2)
AXIS_Y=1             # controller axis used as Y (default 1)
BAUD=57600           # line rate; the simulator paces its replies at it
HOME_TIME=2.5        # seconds the simulated homing keeps the controller BUSY
MOVE_X=25000         # beyond X's upper limit (20000): the driver clamps it
MOVE_Y=30000

TMP=$(mktemp -d /tmp/ondak-demo.XXXXXX)
SIM_PID=""
export WINEPREFIX="$TMP/wineprefix"
export WINEDEBUG=-all

BOLD="" RED="" PLAIN=""
if [ -t 1 ]; then BOLD=$'\033[1m' RED=$'\033[1;31m' PLAIN=$'\033[0m'; fi
say() { printf '\n%s== %s%s\n' "$BOLD" "$*" "$PLAIN"; }
fail() {
    printf '\n%srun-demo: FAILED: %s%s\n' "$RED" "$*" "$PLAIN" >&2
    exit 1
}

cleanup() {
    local status=$?
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
    fi
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k >>"$TMP/wineserver.log" 2>&1 || true
    fi
    if [ "$status" -eq 0 ] && [ "${ONDAK_DEMO_KEEP:-0}" != "1" ]; then
        rm -rf "$TMP"
    else
        echo "run-demo: logs and temporary files kept in $TMP" >&2
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "Installing what the build needs (scripts/setup.sh)"
scripts/setup.sh || fail "scripts/setup.sh could not install the packages"

say "Building Ondak.dll and stagecheck.exe (preset win32)"
BUILD_DIR=${ONDAK_BUILD_DIR:-$ROOT/build/win32}
cmake --preset win32 -B "$BUILD_DIR" >"$TMP/configure.log" 2>&1 ||
    { tail -20 "$TMP/configure.log"; fail "cmake --preset win32"; }
cmake --build "$BUILD_DIR" -j8 --target Ondak stagecheck >"$TMP/build.log" 2>&1 ||
    { tail -30 "$TMP/build.log"; fail "building the win32 preset"; }
DLL="$BUILD_DIR/Ondak.dll"
STAGECHECK="$BUILD_DIR/stagecheck.exe"
[ -f "$DLL" ] && [ -f "$STAGECHECK" ] || fail "the build did not produce $DLL and $STAGECHECK"
echo "built $DLL"
echo "built $STAGECHECK"

say "Starting the simulated stage controller"
python3 tools/stage-sim/stage-sim --device "$DEVICE" --axes 3 \
    --axis-limits "$AXIS_X=-20000:20000" --axis-limits "$AXIS_Y=0:50000" \
    --home-time "$HOME_TIME" --pace --baud "$BAUD" --log "$TMP/sim.jsonl" \
    >"$TMP/sim.out" 2>"$TMP/sim.err" &
SIM_PID=$!
PTY=""
for _ in $(seq 50); do
    PTY=$(sed -n '1s/^PTY //p' "$TMP/sim.out" 2>/dev/null || true)
    [ -n "$PTY" ] && break
    kill -0 "$SIM_PID" 2>/dev/null || { cat "$TMP/sim.err" >&2; fail "the simulator did not start"; }
    sleep 0.1
done
[ -n "$PTY" ] || fail "the simulator did not print its pty"
echo "controller: device $DEVICE, axes 1-3, unhomed (warning WR), on $PTY at $BAUD baud"

say "Preparing a private Wine prefix ($WINEPREFIX)"
# (no Mono or Gecko installers: the demo needs neither, and they would ask on a desktop)
WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >"$TMP/wineboot.log" 2>&1 || { tail -20 "$TMP/wineboot.log"; fail "wineboot -i"; }
wine reg add 'HKLM\Software\Wine\Ports' /v "$PORT" /t REG_SZ /d "$PTY" /f >"$TMP/reg.log" 2>&1 ||
    { cat "$TMP/reg.log"; fail "mapping $PORT to $PTY"; }
# The port mapping takes effect when the server starts again; a persistent server of our
# own keeps its output out of the session's.
wineserver -k >>"$TMP/wineserver.log" 2>&1 || true
wineserver -w >>"$TMP/wineserver.log" 2>&1 || true
wineserver -p >>"$TMP/wineserver.log" 2>&1 || fail "starting wineserver"
echo "$PORT -> $PTY"

ROAMING=""
for dir in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming; do
    [ -d "$dir" ] && ROAMING="$dir"
done
[ -n "$ROAMING" ] || fail "the prefix has no roaming application-data folder"
mkdir -p "$ROAMING/Ondak Technologies"
INI="$ROAMING/Ondak Technologies/MetaMorph.ini"
printf '%s\r\n' "[port]" "name=$PORT" "baudrate=$BAUD" \
    "[device]" "number=$DEVICE" "axisX=$AXIS_X" "axisY=$AXIS_Y" \
    "[MM]" "home on startup=if necessary" >"$INI"
echo "wrote MetaMorph.ini:"
sed 's/\r$//; s/^/    /' "$INI"

# One stagecheck step: its output as it comes, then its exit status checked.
STEP_OUT="$TMP/step.out"
run_step() {
    local what=$1
    shift
    say "stagecheck $*   ($what)"
    local status=0
    timeout 180 wine "$STAGECHECK" --no-boxes "$@" 2>>"$TMP/wine.err" | tee "$STEP_OUT" ||
        status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ]; then
        tail -5 "$TMP/wine.err" >&2 || true
        fail "step '$what' (stagecheck $*) ended with status $status"
    fi
}
expect() {
    grep -q -- "$1" "$STEP_OUT" || fail "$2 (no \"$1\" in the output)"
}

run_step "open the driver: the stage asks to be homed (--yes confirms the homing)" --yes open
expect "homing finished" "the driver did not home the unhomed stage"
expect "driver open" "the driver did not open"

run_step "the component catalogue and usage codes, with the driver's debug output" --trace info --usage
expect '"Ondak Stage X", usage code 2' "the catalogue lacks Ondak Stage X"
expect '"Ondak Stage Y", usage code 3' "the catalogue lacks Ondak Stage Y"

run_step "move X beyond its limit and Y within" move "$MOVE_X" "$MOVE_Y"
expect "stopped after .*: X 20000, Y $MOVE_Y" "the axes did not end at the clamped targets"

run_step "positions" watch --count 3
expect "X 20000   Y $MOVE_Y" "the positions are not where the move left them"

say "Done"
received=$(grep -c '"dir": "rx"' "$TMP/sim.jsonl" || true)
echo "The simulated controller answered $received command lines from Ondak.dll."
echo "run-demo: the driver opened, homed, reported its catalogue, moved and closed: OK"
