#!/usr/bin/env bash
# The real program on a virtual display with a real window manager (Xvfb + openbox), driven by
# mouse and keyboard from outside with xdotool, as a user would.
#
#   EndToEnd.sh SCENARIO PROGRAM WM_PING
#   EndToEnd.sh screenshots PROGRAM WM_PING FOLDER [PROGRAM ARGUMENTS...]
#   EndToEnd.sh screenshots_scaled PROGRAM WM_PING FOLDER [PROGRAM ARGUMENTS...]
#
# The second form is no test: it saves PNG captures of the windows' client areas in FOLDER
# (start-up state, then the image window with a picture scaled and its difference shown, a
# picture larger than the panels 1:1 and fitted, and the chart after a Bench Test), so that two
# builds can be compared pixel for pixel (candidates among the arguments make both lists
# longer). The third captures both windows and the whole screen at a scale factor of 2.
#
# The program writes its status line and report to the file named in
# SCALEDOWN_BENCHMARK_STATE_FILE (after every handler and at each repaint point of a command);
# that is how the scenarios read what it shows. Exit status 0 passed, 1 failed, 77 skipped (only
# when no X server can be started here). Nothing waits a fixed time for the program: every wait
# polls for the state it needs, with a generous limit, since the machine may be busy.
set -uo pipefail

scenario=$1
program=$2
# Bench Test's runs: n x (n + 1) for the n implementations the program is built with (the test's
# CMake counts them from the implementation table).
bench_test_runs=${BENCH_TEST_RUNS:-}
wm_ping=$3
shift 3
program_args=()
# The program's environment beyond the state file (a scale factor, say).
program_env=()

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

log() { echo "[$(date +%T)] $*"; }
fail() {
    echo "FAILED: $*" >&2
    if [ -f "$work/state" ]; then
        echo "--- last state of the program ---" >&2
        head -5 "$work/state" >&2
    fi
    exit 1
}

# Polls CONDITION (a shell command) every 0.1 s for at most SECONDS.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "waited ${seconds} s for $what"
        sleep 0.1
    done
}

state_field() { sed -n "s/^$1: //p" "$work/state" 2>/dev/null; }
state_is() { [ "$(state_field "$1")" = "$2" ]; }
lines() { state_field Lines; }
# The report's lines: after the four fields, before the chart's lines.
report_lines() { tail -n +5 "$work/state" | grep -v '^Chart\|^Box: '; }

start_session() {
    command -v Xvfb >/dev/null || { echo "SKIPPED: Xvfb is not installed"; exit 77; }
    # Xvfb picks a free display itself and writes its number to the descriptor.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    local deadline=$((SECONDS + 30))
    until [ -s "$work/display" ]; do
        if ! kill -0 "${pids[0]}" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            echo "SKIPPED: Xvfb cannot start here:"
            cat "$work/xvfb.log"
            exit 77
        fi
        sleep 0.1
    done
    export DISPLAY=":$(cat "$work/display")"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # No candidates from the user's own folder: the scenarios count the eleven's runs.
    export XDG_DATA_HOME="$work/data"

    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 30 "openbox to manage the display" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}

start_program() {
    env "${program_env[@]}" SCALEDOWN_BENCHMARK_STATE_FILE="$work/state" QT_QPA_PLATFORM=xcb "$program" "${program_args[@]}" \
        >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    wait_for 60 "the main window" find_window main '^ScaleDown Benchmark & Validation Tool for Zarnic Version 0.3$'
    wait_for 60 "the program's first state" state_is Lines 0
    wait_for 30 "the main window to be shown" sh -c "xprop -id $main WM_STATE | grep -q 'window state: Normal'"
}

# find_window VARIABLE TITLE_REGEX: sets VARIABLE to the id of the visible window so titled.
find_window() {
    local id
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -1)
    [ -n "$id" ] && printf -v "$1" '%s' "$id"
}

# click WINDOW X Y: a left click at X, Y of the window's client area (the program's own
# coordinates, as the layout gives them).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# The close box of openbox's title bar: at the right end of the frame, half the title bar up.
click_close_box() {
    local x y width top right
    x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
    width=$(xwininfo -id "$1" | sed -n 's/.*Width: *//p')
    read -r _ right top _ < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    xdotool mousemove $((x + width + right - top / 2 - 1)) $((y - top / 2)) click 1
}

visible_name() { xprop -id "$main" _NET_WM_VISIBLE_NAME 2>/dev/null; }

# Records the main window's title as the window manager shows it until the program's state
# says Running: no; fails at once when it was marked not responding.
watch_title_while_running() {
    while state_is Running yes; do
        visible_name | grep -q "Not Responding" && fail "the window manager marked the window: $(visible_name)"
        sleep 0.2
    done
}

never_not_responding() {
    visible_name | grep -q "Not Responding" && fail "the window manager marked the window: $(visible_name)"
    return 0
}

program_alive() { kill -0 "$program_pid" 2>/dev/null || fail "the program has ended"; }

# Main window coordinates: the centres of the controls of the layout.
BENCH_TEST=(717 292)
CLEAR=(357 500)
BENCHMARK_ALL=(584 508)
SHOW_IMAGE_FORM=(107 19)
SHOW_CHART_FORM=(139 19)

start_bench_test() {
    click "$main" "${BENCH_TEST[@]}"
    wait_for 120 "Bench Test to start" state_is Running yes
    # A few runs in, so that there is something to keep and runs to stop.
    wait_for 120 "Bench Test's fifth run" sh -c "[ \"\$(sed -n 's/^Lines: //p' '$work/state')\" -ge 5 ]"
}

# After a stopped Bench Test: checks the status line and prints how many runs it says were made.
stopped_runs() {
    local progress
    progress=$(state_field Progress)
    [[ $progress =~ ^Bench\ Test\ stopped\ after\ ([0-9]+)\ of\ $bench_test_runs\ runs$ ]] ||
        fail "the status line says '$progress'"
    log "status line: $progress" >&2
    echo "${BASH_REMATCH[1]}"
}

scenario_input_while_bench_test_runs_is_discarded() {
    start_session
    start_program
    start_bench_test
    log "Bench Test runs; clicking Clear and Benchmark All, pressing Space"
    click "$main" "${CLEAR[@]}"
    click "$main" "${BENCHMARK_ALL[@]}"
    xdotool key space
    click "$main" "${CLEAR[@]}"
    # The window manager's question, asked throughout the run: each must be answered well
    # before a window manager gives up on the window (openbox does after about 5 s).
    local pings=0 slowest=0
    while state_is Running yes; do
        local answer
        answer=$("$wm_ping" "$main" 4000) || { state_is Running yes && fail "no answer to a ping while Bench Test runs"; }
        never_not_responding
        local ms=${answer//[^0-9]/}
        pings=$((pings + 1))
        [ "${ms:-0}" -gt $slowest ] && slowest=$ms
        sleep 0.3
    done
    log "$pings pings answered while Bench Test ran, the slowest in $slowest ms"
    [ $pings -ge 3 ] || fail "Bench Test ended before the window could be asked"
    state_is Lines "$bench_test_runs" || fail "the report holds $(lines) lines, not the $bench_test_runs of Bench Test"
    state_is Progress "" || fail "the status line says '$(state_field Progress)' after a full Bench Test"
    # Nothing queued from the run is carried out afterwards: no Clear, no Benchmark All.
    local deadline=$((SECONDS + 3))
    while [ $SECONDS -lt $deadline ]; do
        state_is Lines "$bench_test_runs" || fail "after the run the report changed to $(lines) lines"
        state_is Running no || fail "a command started after Bench Test ended"
        sleep 0.2
    done
    program_alive
    never_not_responding
    # And the window takes input again.
    click "$main" "${CLEAR[@]}"
    wait_for 30 "Clear after the run" state_is Lines 0
}

scenario_close_box_stops_bench_test() {
    start_session
    start_program
    start_bench_test
    log "Bench Test runs; clicking Clear, then the close box"
    click "$main" "${CLEAR[@]}"
    click_close_box "$main"
    watch_title_while_running
    local runs
    runs=$(stopped_runs) || exit 1
    state_is Lines "$runs" || fail "the report holds $(lines) lines after $runs runs"
    # The lines are sorted by score, as after any run.
    report_lines | awk -F'\t' 'NR > 1 && $NF + 0 < last + 0 { bad = 1 } { last = $NF } END { exit bad }' ||
        fail "the report is not sorted by score"
    # The program still runs and its window is still there, not marked by the window manager,
    # whose ping came with the close request. It gives up after about 5 s; watch a little longer.
    local deadline=$((SECONDS + 7))
    while [ $SECONDS -lt $deadline ]; do
        program_alive
        never_not_responding
        sleep 0.2
    done
    find_window shown '^ScaleDown Benchmark & Validation Tool for Zarnic Version 0.3$' ||
        fail "the main window is gone"
    # With no command running, the close box closes the window and ends the program.
    click_close_box "$main"
    program_ends "the close box did not end the idle program"
}

# program_ends WHY: waits for the program to end with status 0; WHY says what failed if not.
program_ends() {
    local deadline=$((SECONDS + 60))
    while kill -0 "$program_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "$1"
        sleep 0.1
    done
    wait "$program_pid" || fail "the program ended with status $?"
}

scenario_esc_stops_bench_test() {
    start_session
    start_program
    start_bench_test
    log "Bench Test runs; pressing Esc"
    xdotool key Escape
    watch_title_while_running
    local runs
    runs=$(stopped_runs) || exit 1
    [ "$runs" -ge 5 ] || fail "stopped after $runs runs, before Esc was pressed"
    state_is Lines "$runs" || fail "the report holds $(lines) lines after $runs runs"
    program_alive
}

# WM_STATE of a window: Normal, Iconic or Withdrawn.
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
wm_state_is() { [ "$(wm_state "$1")" = "$2" ]; }
is_active() { [ "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')" = "$(printf '0x%x' "$1")" ]; }
is_on_top() { [ "$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*, //; s/.*# //')" = "$(printf '0x%x' "$1")" ]; }

# Clicks the monitor glyph and sets image to the image window once it is shown.
show_image_window() {
    click "$main" "${SHOW_IMAGE_FORM[@]}"
    wait_for 60 "the image window" find_window image '^ImageForm$'
    wait_for 30 "the image window to be shown" wm_state_is "$image" Normal
}

scenario_monitor_button_restores_a_minimised_image_window() {
    start_session
    start_program
    local image
    show_image_window
    for round in 1 2; do
        log "round $round: minimising the image window"
        xdotool windowminimize "$image"
        wait_for 30 "the image window to be minimised" wm_state_is "$image" Iconic
        # The main window in front, as a user who minimised the image window would have it.
        xdotool windowactivate "$main" 2>/dev/null
        wait_for 30 "the main window to be active" is_active "$main"
        click "$main" "${SHOW_IMAGE_FORM[@]}"
        wait_for 30 "the monitor button to restore the image window" wm_state_is "$image" Normal
        wait_for 30 "the image window to come to the front" is_on_top "$image"
        wait_for 30 "the image window to be active" is_active "$image"
    done
    program_alive
}

# frame_on_screen WINDOW: whether the window with its frame lies wholly on the 1280 x 1024 screen.
frame_on_screen() {
    local x y width height left right top bottom
    x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
    width=$(xwininfo -id "$1" | sed -n 's/.*Width: *//p')
    height=$(xwininfo -id "$1" | sed -n 's/.*Height: *//p')
    read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    log "frame of $1: $((x - left)), $((y - top)) to $((x + width + right - 1)), $((y + height + bottom - 1))" >&2
    [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + width + right)) -le 1280 ] &&
        [ $((y + height + bottom)) -le 1024 ]
}

# settled_on_screen WINDOW NAME: waits until the window has its frame and lies on the screen.
settled_on_screen() {
    wait_for 30 "the $2 window's frame" sh -c "xprop -id $1 _NET_FRAME_EXTENTS | grep -q '='"
    local deadline=$((SECONDS + 30))
    until frame_on_screen "$1" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || { frame_on_screen "$1"; fail "the $2 window is not wholly on the screen"; }
        sleep 0.2
    done
    frame_on_screen "$1"
}

scenario_every_window_fits_at_scale_factor_2() {
    # 1280 x 1024 at a scale factor of 2: 640 x 512 for the layouts of 792 x 549 and 1049 x 668.
    program_env=(QT_SCALE_FACTOR=2)
    start_session
    start_program
    settled_on_screen "$main" main
    # The buttons of the layout at twice their coordinates: the monitor and the chart glyphs.
    click "$main" 214 38
    local image
    wait_for 60 "the image window" find_window image '^ImageForm$'
    settled_on_screen "$image" image
    xdotool windowactivate "$main" 2>/dev/null
    click "$main" 278 38
    local chart
    wait_for 60 "the chart window" find_window chart '^Score Chart$'
    settled_on_screen "$chart" chart
    # Every control can be reached: Tab goes from Benchmark All (the first focus) to Close, which
    # lies outside the window and is scrolled into view; Space on it ends the program.
    xdotool windowactivate "$main" 2>/dev/null
    wait_for 30 "the main window to be active" is_active "$main"
    xdotool key Tab Tab Tab Tab Tab Tab
    xdotool key space
    program_ends "Close, reached by Tab, did not end the program"
}

chart_notes() { sed -n 's/^Chart note: //p' "$work/state"; }

scenario_chart_shows_bench_tests_paired_ratios() {
    start_session
    start_program
    click "$main" "${BENCH_TEST[@]}"
    wait_for 120 "Bench Test to start" state_is Running yes
    wait_for 600 "Bench Test to end" state_is Running no
    state_is Lines "$bench_test_runs" || fail "the report holds $(lines) lines"
    click "$main" "${SHOW_CHART_FORM[@]}"
    local chart
    wait_for 60 "the chart window" find_window chart '^Score Chart$'
    wait_for 30 "the chart in the state" sh -c "grep -q '^Chart: ' '$work/state'"
    local pairing
    pairing=$(state_field Chart)
    log "chart: $pairing"
    [[ $pairing =~ ^"Ratios to ScaleDownJVXPas1 with "[0-9.]+" % intervals, paired by round over "[0-9]+" rounds of 1 Bench Test." ]] ||
        fail "the chart says '$pairing'"
    [[ $pairing == *"not turned"* ]] || fail "the chart does not say that the order is fixed: '$pairing'"
    chart_notes | sed 's/^/    /'
    [ "$(chart_notes | grep -c .)" -eq 11 ] || fail "the chart has $(chart_notes | grep -c .) notes, not 11"
    chart_notes | grep -qx $'ScaleDownJVXPas1\tbaseline' || fail "the baseline is not ScaleDownJVXPas1"
    # Every other one with a ratio, its interval and its verdict, as the CLI writes them.
    chart_notes | grep -v $'\tbaseline$' |
        grep -vqE $'\t(([0-9.]+x (slower|faster))|no clear difference) \\[[0-9.]+, [0-9.]+\\]' &&
        fail "a note is no verdict"
    # Another baseline, chosen in the chart: Alt+B goes to the box, Down takes the next name.
    xdotool windowactivate "$chart" 2>/dev/null
    wait_for 30 "the chart to be active" is_active "$chart"
    xdotool key alt+b Down
    wait_for 30 "the ratios to ScaleDownJVXPas2" sh -c "grep -q '^Chart: Ratios to ScaleDownJVXPas2 ' '$work/state'"
    chart_notes | grep -qx $'ScaleDownJVXPas2\tbaseline' || fail "the new baseline's note is not 'baseline'"
    program_alive
}

# pixel WINDOW X Y: the red, green and blue of one pixel of the window's client area.
pixel() { xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmcut -left "$2" -top "$3" -width 1 -height 1 | pnmnoraw | tail -1 | xargs; }
# pixel_is WINDOW X Y "R G B": each within 2 (the block average makes 255 into 254).
pixel_is() {
    local got
    read -r -a got < <(pixel "$1" "$2" "$3")
    read -r -a want <<<"$4"
    for i in 0 1 2; do
        local d=$((${got[i]:-999} - ${want[i]}))
        [ ${d#-} -le 2 ] || return 1
    done
}

# A picture of four quadrants, red, green, blue and white from the top-left, as PNG.
write_quadrants() {
    local width=$1 height=$2 half=$(($1 / 2)) middle=$(($2 / 2))
    pnmcat -tb <(pnmcat -lr <(ppmmake red $half $middle) <(ppmmake green $half $middle)) \
        <(pnmcat -lr <(ppmmake blue $half $middle) <(ppmmake white $half $middle)) | pnmtopng >"$3"
}

# open_picture IMAGE_WINDOW FILE: through the open dialog, typed, as a user does.
open_picture() {
    click "$1" "${OPEN_PICTURE[@]}"
    local dialog
    wait_for 60 "the open dialog" find_window dialog '^Open$'
    xdotool type --delay 20 "$2"
    xdotool key Return
    wait_for 30 "the open dialog to close" sh -c "! xdotool search --onlyvisible --name '^Open\$' >/dev/null"
}

# In the image window: points well inside Image1 and Image2 near their bottom-right corners, and
# one 100 pixels into Image2.
IMAGE1_FAR=(480 400)
IMAGE2_FAR=(1000 400)
IMAGE2_NEAR=(628 156)
SCALE_DOWN=(512 544)

scenario_image_window_shows_the_whole_picture() {
    start_session
    start_program
    local image
    show_image_window
    write_quadrants 2000 1500 "$work/quadrants.png"
    open_picture "$image" "$work/quadrants.png"
    xdotool mousemove 1279 1023
    # 1:1 from the top-left: near the source panel's far corner the red quadrant still, and 100
    # pixels into the result's (its red quadrant is 333 x 250). Clicks made while the picture
    # loads are discarded: Scale Down once it shows.
    wait_for 30 "the 1:1 view of the source" pixel_is "$image" "${IMAGE1_FAR[@]}" '255 0 0'
    click "$image" "${SCALE_DOWN[@]}"  # factor 3: a 667 x 500 result, larger than its panel too
    xdotool mousemove 1279 1023
    wait_for 30 "the 1:1 view of the result" pixel_is "$image" "${IMAGE2_NEAR[@]}" '255 0 0'
    # F fits both to their panels: there the white quadrant.
    xdotool windowactivate "$image" 2>/dev/null
    xdotool key f
    wait_for 30 "the fit view of the source" pixel_is "$image" "${IMAGE1_FAR[@]}" '255 255 255'
    wait_for 30 "the fit view of the result" pixel_is "$image" "${IMAGE2_FAR[@]}" '255 255 255'
    # 1 goes back; two notches of the wheel over the source zoom both out to a quarter, where the
    # white quadrant shows at those points.
    xdotool key 1
    wait_for 30 "the 1:1 view again" pixel_is "$image" "${IMAGE1_FAR[@]}" '255 0 0'
    xdotool mousemove --window "$image" 100 100 click 5 click 5
    xdotool mousemove 1279 1023
    wait_for 30 "the zoomed-out source" pixel_is "$image" "${IMAGE1_FAR[@]}" '255 255 255'
    wait_for 30 "the zoomed-out result" pixel_is "$image" "${IMAGE2_NEAR[@]}" '255 255 255'
    program_alive
}

scenario_a_large_picture_loads_while_the_window_answers() {
    start_session
    start_program
    local image
    show_image_window
    log "writing a 9000 x 7000 PNG"
    write_quadrants 9000 7000 "$work/large.png"
    click "$image" "${OPEN_PICTURE[@]}"
    wait_for 60 "the open dialog" find_window dialog '^Open$'
    xdotool type --delay 20 "$work/large.png"
    xdotool key Return
    # Asked throughout the load until the picture shows: each answered at once (decoded on the
    # window's thread, the picture kept one waiting most of a second).
    local pings=0 slowest=0 deadline=$((SECONDS + 120))
    until [ "$(pixel "$image" 100 100)" = '255 0 0' ]; do
        [ $SECONDS -lt $deadline ] || fail "the picture did not show"
        local answer ms
        answer=$("$wm_ping" "$image" 4000) || fail "no answer to a ping while the picture loads"
        ms=${answer//[^0-9]/}
        pings=$((pings + 1))
        [ "${ms:-0}" -gt $slowest ] && slowest=$ms
        sleep 0.05
    done
    log "$pings pings answered while the picture loaded, the slowest in $slowest ms"
    [ "$slowest" -lt 300 ] || fail "a ping waited $slowest ms"
    program_alive
}

# The open dialog's Cancel, from its bottom-right corner (the dialog of this Qt, with the preview).
CANCEL_FROM_RIGHT=226
CANCEL_FROM_BOTTOM=24

scenario_small_faults_are_mended() {
    start_session
    start_program
    # A status notice goes with Clear: a stopped Bench Test's.
    start_bench_test
    xdotool key Escape
    wait_for 120 "Bench Test to stop" state_is Running no
    stopped_runs >/dev/null || exit 1
    click "$main" "${CLEAR[@]}"
    wait_for 30 "Clear" state_is Lines 0
    state_is Progress "" || fail "after Clear the status line says '$(state_field Progress)'"

    # The name completion's list is up while a name is typed; the first click on Cancel cancels.
    click "$main" "${SHOW_IMAGE_FORM[@]}"
    local image dialog
    wait_for 60 "the image window" find_window image '^ImageForm$'
    mkdir "$work/pictures"
    for name in alpha alphabet alpine; do write_picture "$work/pictures/$name.ppm"; done
    click "$image" "${OPEN_PICTURE[@]}"
    wait_for 60 "the open dialog" find_window dialog '^Open$'
    local windows
    windows=$(xdotool search --onlyvisible --class scaledown-benchmark | wc -l)
    xdotool type --delay 30 "$work/pictures/al"
    wait_for 30 "the completion list" sh -c "[ \$(xdotool search --onlyvisible --class scaledown-benchmark | wc -l) -gt $windows ]"
    local width height
    width=$(xwininfo -id "$dialog" | sed -n 's/.*Width: *//p')
    height=$(xwininfo -id "$dialog" | sed -n 's/.*Height: *//p')
    click "$dialog" $((width - CANCEL_FROM_RIGHT)) $((height - CANCEL_FROM_BOTTOM))
    wait_for 10 "one click on Cancel to close the dialog" sh -c "! xdotool search --onlyvisible --name '^Open\$' >/dev/null"
    program_alive
}

# The main window's function list: item I's caption, as the layout spreads the items 37 apart.
main_item() { echo 190 $((90 + 37 * $1)); }
VALIDATE=(69 116)

last_line() { report_lines | tail -1; }
last_line_is() { [ "$(last_line)" = "$1" ]; }
box_says() { state_field Box | grep -qF -- "$1"; }
notice_is() { state_is Notice "$1"; }

# replace FILE WITH: as a linker writes a library, a new file put in the old one's place.
replace_library() {
    cp "$2" "$1.new" && mv "$1.new" "$1"
}

# Candidates from two files of the user's own: one validated, one that crashes, one rebuilt and
# reloaded with Ctrl+R (its earlier line marked), one whose file goes and comes back, and the
# image window scaling with a candidate. CANDIDATE_CORRECT, CANDIDATE_CRASH and CANDIDATE_REBUILT name the
# fixture libraries; screenshots of the main window after the reloads go to SCREENSHOTS when set.
scenario_candidates_in_both_windows() {
    local candidates="$work/candidates" shots=${SCREENSHOTS:-$work/shots}
    mkdir -m 700 "$candidates"
    mkdir -p "$shots"
    cp "$CANDIDATE_CORRECT" "$candidates/mine.so"
    cp "$CANDIDATE_CRASH" "$candidates/crash.so"
    program_args=(--candidate "$candidates/mine.so" --candidate "$candidates/crash.so")
    start_session
    start_program
    local tag
    # Validate passes.
    click "$main" $(main_item 11)
    click "$main" "${VALIDATE[@]}"
    wait_for 120 "FixtureCorrect's validation" sh -c "[ \"\$(sed -n 's/^Lines: //p' '$work/state')\" = 1 ] && grep -q '^Running: no' '$work/state'"
    [[ $(last_line) =~ ^FixtureCorrect$'\t'(.)$'\t'Passed$ ]] || fail "Validate wrote '$(last_line)'"
    tag=${BASH_REMATCH[1]}
    log "FixtureCorrect passed validation (tag $tag)"

    # A candidate that crashes: a box that names it, a Failed line, the program and its report stay.
    click "$main" $(main_item 12)
    click "$main" "${VALIDATE[@]}"
    wait_for 120 "the box about FixtureCrash" box_says "FixtureCrash: crashed with SIGSEGV"
    log "box: $(state_field Box)"
    program_alive
    last_line_is "FixtureCrash"$'\t'"$(report_lines | tail -1 | cut -f2)"$'\t'"Failed" || fail "the crash wrote '$(last_line)'"
    state_is Lines 2 || fail "the report holds $(lines) lines after the crash"
    xdotool key Return
    wait_for 30 "the box to close" sh -c "! grep -q '^Box: ' '$work/state'"
    program_alive

    # Rebuilt: Ctrl+R takes the new code, validates it and marks the old build's line.
    replace_library "$candidates/mine.so" "$CANDIDATE_REBUILT"
    xdotool windowactivate "$main" 2>/dev/null
    wait_for 30 "the main window to be active" is_active "$main"
    xdotool key ctrl+r
    wait_for 120 "the reload" notice_is "Reloaded FixtureCorrect: failed validation (its results differ from the reference's in TestConstantColor: source 5x5, factor 2, rows bottom-up, first difference at column 1, row 1: reference blue 7 green 11 red 13, candidate blue 8 green 11 red 13); its earlier line is marked FixtureCorrect~1"
    log "status line: $(state_field Notice)"
    report_lines | head -1 | grep -qx "FixtureCorrect~1"$'\t'"$tag"$'\t'"Passed" || fail "the first line is '$(report_lines | head -1)'"
    state_is Lines 2 || fail "the report holds $(lines) lines after the reload"
    xdotool mousemove 1279 1023
    settled_capture "$main" "$shots/main-after-reload.png"

    # Rebuilt once more, right again; then the crashing one's file goes and it leaves the lists.
    replace_library "$candidates/mine.so" "$CANDIDATE_CORRECT"
    xdotool key ctrl+r
    wait_for 120 "the second reload" notice_is "Reloaded FixtureCorrect: passed validation"
    rm "$candidates/crash.so"
    xdotool key ctrl+r
    wait_for 60 "the box about the file gone" box_says "crash.so refused: cannot be read: No such file or directory; FixtureCrash is taken off the lists"
    log "box: $(state_field Box)"
    xdotool key Return
    wait_for 30 "the box to close" sh -c "! grep -q '^Box: ' '$work/state'"
    xdotool mousemove 1279 1023
    settled_capture "$main" "$shots/main-after-withdrawal.png" "$shots/main-after-reload.png"
    program_alive

    # Its file back: Ctrl+R brings the candidate back into the row the list kept for it.
    cp "$CANDIDATE_CRASH" "$candidates/crash.so"
    xdotool key ctrl+r
    wait_for 120 "the withdrawn candidate back" sh -c "sed -n 's/^Notice: //p' '$work/state' | grep -q '^Reloaded FixtureCrash: failed validation (crashed with SIGSEGV'"
    log "status line: $(state_field Notice)"
    state_field Box | grep -q . && fail "a box: $(state_field Box)"
    xdotool mousemove 1279 1023
    settled_capture "$main" "$shots/main-after-readmit.png" "$shots/main-after-withdrawal.png"
    program_alive

    # The image window scales a picture with the reloaded candidate, in its host.
    local image
    show_image_window
    write_quadrants 400 300 "$work/quadrants.png"
    open_picture "$image" "$work/quadrants.png"
    xdotool mousemove 1279 1023
    wait_for 30 "the picture" pixel_is "$image" 100 100 '255 0 0'
    click "$image" 317 660
    xdotool mousemove 1279 1023
    # At factor 3 a 133 x 100 result, red in its top-left quadrant.
    wait_for 60 "the candidate's result" pixel_is "$image" 548 76 '255 0 0'
    settled_capture "$image" "$shots/image-with-candidate.png"
    state_field Box | grep -q . && fail "a box: $(state_field Box)"
    program_alive
}

# capture WINDOW FILE: the client area of WINDOW as a PNG.
capture() { xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$2" 2>/dev/null; }

# settled_capture WINDOW FILE [DIFFERENT_FROM]: captures until two captures in a row agree (and
# differ from DIFFERENT_FROM when given), so that a repaint still on its way is not caught
# half-way.
settled_capture() {
    local window=$1 file=$2 unlike=${3:-} deadline=$((SECONDS + 30))
    capture "$window" "$file.previous"
    while true; do
        sleep 0.3
        capture "$window" "$file"
        if cmp -s "$file" "$file.previous" && { [ -z "$unlike" ] || ! cmp -s "$file" "$unlike"; }; then
            rm -f "$file.previous"
            return 0
        fi
        [ $SECONDS -lt $deadline ] || fail "the capture of $file did not settle"
        mv "$file" "$file.previous"
    done
}

# A picture with a gradient, as binary PPM, which the open dialog offers like any other.
write_picture() {
    LC_ALL=C awk 'BEGIN { w = 240; h = 160; printf "P6\n%d %d\n255\n", w, h;
                 for (y = 0; y < h; y++) for (x = 0; x < w; x++)
                     printf "%c%c%c", int(x * 254 / w) + 1, int(y * 254 / h) + 1, (x + y) * 3 % 254 + 1 }' >"$1"
}

# Image window coordinates.
OPEN_PICTURE=(27 19)
SHOW_DIFFERENCE=(608 498)

scenario_screenshots() {
    local folder=$1
    shift
    program_args=("$@")
    mkdir -p "$folder"
    start_session
    start_program
    # The pointer off both windows, so that no control shows as hovered.
    xdotool mousemove 1279 1023
    settled_capture "$main" "$folder/main.png"

    local image
    show_image_window
    xdotool mousemove 1279 1023
    settled_capture "$image" "$folder/image.png"

    write_picture "$work/gradient.ppm"
    click "$image" "${OPEN_PICTURE[@]}"
    local dialog
    wait_for 60 "the open dialog" find_window dialog '^Open$'
    xdotool type --delay 20 "$work/gradient.ppm"
    xdotool key Return
    wait_for 30 "the open dialog to close" sh -c "! xdotool search --onlyvisible --name '^Open\$' >/dev/null"
    click "$image" "${SHOW_DIFFERENCE[@]}"
    xdotool mousemove 1279 1023
    settled_capture "$image" "$folder/image-difference.png" "$folder/image.png"
    click "$image" "${SHOW_DIFFERENCE[@]}"

    # A picture larger than the panels, 1:1 from the top-left and fitted (F).
    write_quadrants 2000 1500 "$work/quadrants.png"
    open_picture "$image" "$work/quadrants.png"
    xdotool mousemove 1279 1023
    wait_for 30 "the large picture" pixel_is "$image" "${IMAGE1_FAR[@]}" '255 0 0'
    click "$image" "${SCALE_DOWN[@]}"
    xdotool mousemove 1279 1023
    wait_for 30 "its result" pixel_is "$image" "${IMAGE2_NEAR[@]}" '255 0 0'
    settled_capture "$image" "$folder/image-1to1.png"
    xdotool windowactivate "$image" 2>/dev/null
    xdotool key f
    wait_for 30 "the fit view" pixel_is "$image" "${IMAGE1_FAR[@]}" '255 255 255'
    settled_capture "$image" "$folder/image-fit.png" "$folder/image-1to1.png"

    # The chart after a Bench Test, with its paired ratios.
    xdotool windowactivate "$main" 2>/dev/null
    click "$main" "${BENCH_TEST[@]}"
    wait_for 120 "Bench Test to start" state_is Running yes
    wait_for 900 "Bench Test to end" state_is Running no
    click "$main" "${SHOW_CHART_FORM[@]}"
    local chart
    wait_for 60 "the chart window" find_window chart '^Score Chart$'
    wait_for 30 "the chart in the state" sh -c "grep -q '^Chart: Ratios' '$work/state'"
    xdotool mousemove 1279 1023
    settled_capture "$chart" "$folder/chart-ratios.png"
    program_alive
}

# The windows at a scale factor of 2 on the 1280 x 1024 screen: each window's client area and
# the whole screen (whose capture shows the frames where the windows lie).
scenario_screenshots_scaled() {
    local folder=$1
    shift
    program_args=("$@")
    program_env=(QT_SCALE_FACTOR=2)
    mkdir -p "$folder"
    start_session
    start_program
    settled_on_screen "$main" main >/dev/null
    xdotool mousemove 1279 1023
    settled_capture "$main" "$folder/main-scaled.png"
    click "$main" 214 38
    local image
    wait_for 60 "the image window" find_window image '^ImageForm$'
    settled_on_screen "$image" image >/dev/null
    xdotool mousemove 1279 1023
    settled_capture "$image" "$folder/image-scaled.png"
    xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$folder/screen-scaled.png"
    program_alive
}

if [ "$scenario" = screenshots ] || [ "$scenario" = screenshots_scaled ]; then
    "scenario_$scenario" "$@"
else
    "scenario_$scenario"
fi
log "passed"
