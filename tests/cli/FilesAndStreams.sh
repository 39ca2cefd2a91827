#!/usr/bin/env bash
# End-to-end checks of scaledown-cli against real files and streams: full disks, /dev/full,
# FIFOs, links, files and folders an ordinary user may not write, truncated and lying pictures,
# a locale with a decimal comma. Usage: FilesAndStreams.sh CASE CLI
# Exit status 0 passes, 77 skips (with the reason on stdout), anything else fails.
set -u

readonly CASE=$1
readonly CLI=$2
readonly SKIP=77
WORK=$(mktemp -d /tmp/scaledown-cli-files.XXXXXX)
chmod 755 "$WORK"
MOUNTED=""
cleanup() {
    [ -n "$MOUNTED" ] && umount -l "$MOUNTED" 2>/dev/null
    chmod -R u+rwX "$WORK" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}

# run ARGS...: runs the CLI, keeping its status in RC, stdout in OUT, stderr in ERR.
run() {
    "$CLI" "$@" >"$WORK/.out" 2>"$WORK/.err"
    RC=$?
    OUT=$(cat "$WORK/.out")
    ERR=$(cat "$WORK/.err")
}

expect_rc() {
    [ "$RC" = "$1" ] || fail "$2: exit status $RC, expected $1 (stderr: $ERR)"
}

# expect_in TEXT PATTERN WHAT: TEXT must contain the fixed string PATTERN.
expect_in() {
    case $1 in
        *"$2"*) ;;
        *) fail "$3: '$1' lacks '$2'" ;;
    esac
}

expect_not_in() {
    case $1 in
        *"$2"*) fail "$3: '$1' holds '$2'" ;;
        *) ;;
    esac
}

# A 64 x 48 binary PPM with bytes that vary, so that formats cannot shrink it to nothing.
make_ppm() {
    {
        printf 'P6\n64 48\n255\n'
        head -c $((64 * 48 * 3)) /dev/urandom
    } >"$1"
}

as_root() { [ "$(id -u)" = 0 ]; }

# Runs a command as an ordinary user when root (the kernel checks rights as for everyone), with
# a home of its own, as a user has: a file rewritten in place keeps its old bytes in its cache.
unprivileged() {
    if as_root; then
        mkdir -p "$WORK/home-65534"
        chown 65534:65534 "$WORK/home-65534"
        HOME=$WORK/home-65534 XDG_CACHE_HOME="" setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
    else
        "$@"
    fi
}

# Mounts a tmpfs of SIZE at DIR, or skips the case where mounting is not permitted.
mount_small_disk() {
    mkdir -p "$1"
    if ! mount -t tmpfs -o "size=$2" tmpfs "$1" 2>"$WORK/.mount"; then
        echo "SKIPPED: cannot mount a small tmpfs here (needs root): $(cat "$WORK/.mount")"
        exit $SKIP
    fi
    MOUNTED=$1
}

# Fills the file system that holds DIR to the last block.
fill_disk() {
    dd if=/dev/zero of="$1/.fill" bs=4k 2>/dev/null
    dd if=/dev/zero of="$1/.fill-small" bs=512 2>/dev/null
    return 0
}

case_stdout_to_dev_full() {
    for args in "list" "validate ScaleDownJVXPas2" "validate ScaleDownJVXPas2 --json" \
        "bench ScaleDownJVXPas10 --runs 1 --json"; do
        # shellcheck disable=SC2086
        "$CLI" $args >/dev/full 2>"$WORK/.err"
        RC=$?
        ERR=$(cat "$WORK/.err")
        expect_rc 1 "$args > /dev/full"
        expect_in "$ERR" "scaledown-cli: write error: No space left on device" "$args > /dev/full"
    done
}

case_full_disk() {
    local disk=$WORK/disk
    make_ppm "$WORK/source.ppm"
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$WORK/photo.png"
    expect_rc 0 "making the photo"
    mount_small_disk "$disk" 512k
    cp "$WORK/photo.png" "$disk/photo.png"
    cp "$WORK/photo.png" "$disk/old.png"
    echo "old report" >"$disk/report.txt"
    fill_disk "$disk"

    run scale ScaleDownJVXPas1 1 "$disk/photo.png" "$disk/photo.png"
    expect_rc 1 "saving a photo over itself on a full disk"
    expect_in "$ERR" "Cannot save the picture \"$disk/photo.png\": No space left on device" "photo over itself"
    cmp -s "$WORK/photo.png" "$disk/photo.png" || fail "the photo saved over itself was damaged"

    for extension in png bmp jpg ppm; do
        run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$disk/new.$extension"
        expect_rc 1 "a new $extension on a full disk"
        expect_in "$ERR" "No space left on device" "a new $extension on a full disk"
        [ -e "$disk/new.$extension" ] && fail "a failed $extension save left a file behind"
    done
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$disk/old.png"
    expect_rc 1 "replacing a picture on a full disk"
    cmp -s "$WORK/photo.png" "$disk/old.png" || fail "a failed save damaged the picture it was to replace"

    run validate ScaleDownJVXPas2 --report "$disk/report.txt"
    expect_rc 1 "a report on a full disk"
    expect_in "$OUT" "ScaleDownJVXPas2" "the report is printed although its save fails"
    expect_in "$ERR" "Cannot save the report to \"$disk/report.txt\": No space left on device" "report"
    [ "$(cat "$disk/report.txt")" = "old report" ] || fail "a failed report save changed the old report"

    "$CLI" bench ScaleDownJVXPas10 --runs 1 --json >"$disk/results.json" 2>"$WORK/.err"
    RC=$?
    ERR=$(cat "$WORK/.err")
    expect_rc 1 "bench --json > a file on a full disk"
    expect_in "$ERR" "scaledown-cli: write error: No space left on device" "bench --json on a full disk"

    [ -z "$(find "$disk" -name '.scaledown-*')" ] || fail "a temporary file was left behind"
}

case_picture_into_dev_full() {
    make_ppm "$WORK/source.ppm"
    for extension in jpg png bmp; do
        ln -s /dev/full "$WORK/full.$extension"
        run scale ScaleDownJVXPas1 2 "$WORK/source.ppm" "$WORK/full.$extension"
        expect_rc 1 "a $extension through a link to /dev/full"
        expect_in "$ERR" "Cannot save the picture \"$WORK/full.$extension\": No space left on device" "$extension"
        expect_not_in "$OUT" "->" "no success line for a $extension into /dev/full"
        [ -L "$WORK/full.$extension" ] || fail "the link to /dev/full was replaced"
    done
}

case_export_into_dev_full() {
    for extension in json csv md txt; do
        ln -s /dev/full "$WORK/full.$extension"
        run bench ScaleDownJVXPas10 --runs 1 --export "$WORK/full.$extension"
        expect_rc 1 "an export as $extension through a link to /dev/full"
        expect_in "$ERR" "Cannot export the result to \"$WORK/full.$extension\": No space left on device" "$extension"
        expect_in "$OUT" "ScaleDownJVXPas10" "the result on stdout before the export failed ($extension)"
        [ -L "$WORK/full.$extension" ] || fail "the link to /dev/full was replaced"
    done
}

case_report_rights() {
    mkdir "$WORK/mine" "$WORK/locked"
    echo "old" >"$WORK/mine/read-only.txt"
    chmod 444 "$WORK/mine/read-only.txt"
    echo "old" >"$WORK/locked/open.txt"
    chmod 666 "$WORK/locked/open.txt"
    if as_root; then
        chown -R 65534:65534 "$WORK/mine"
    else
        chmod 555 "$WORK/locked"
    fi
    local inode
    inode=$(stat -c %i "$WORK/locked/open.txt")

    unprivileged "$CLI" validate ScaleDownJVXPas2 --report "$WORK/mine/read-only.txt" >"$WORK/.out" 2>"$WORK/.err"
    RC=$?
    OUT=$(cat "$WORK/.out")
    ERR=$(cat "$WORK/.err")
    expect_rc 2 "a report file the user may not write"
    expect_in "$ERR" "Cannot save the report to \"$WORK/mine/read-only.txt\": Permission denied" "read-only file"
    [ -z "$OUT" ] || fail "a run started although its report could not be saved"
    [ "$(cat "$WORK/mine/read-only.txt")" = "old" ] || fail "a read-only report file was replaced"

    unprivileged "$CLI" validate ScaleDownJVXPas2 --report "$WORK/locked/new.txt" >"$WORK/.out" 2>"$WORK/.err"
    RC=$?
    ERR=$(cat "$WORK/.err")
    expect_rc 2 "a new report in a folder the user may not write"
    expect_in "$ERR" "folder \"$WORK/locked\": Permission denied" "new file in a locked folder"

    unprivileged "$CLI" validate ScaleDownJVXPas2 --report "$WORK/locked/open.txt" >"$WORK/.out" 2>"$WORK/.err"
    RC=$?
    ERR=$(cat "$WORK/.err")
    expect_rc 0 "a writable report file in a folder the user may not write"
    expect_in "$(cat "$WORK/locked/open.txt")" "ScaleDownJVXPas2" "the writable file holds the report"
    [ "$(stat -c %i "$WORK/locked/open.txt")" = "$inode" ] || fail "the file in the locked folder was replaced"
}

case_report_targets() {
    # Decided by what the target is, not by its path: a regular file under /dev is a file.
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
        local shm=/dev/shm/scaledown-cli-report.$$
        echo "old report" >"$shm"
        run validate ScaleDownJVXPas2 --report "$shm"
        expect_rc 0 "a report file in /dev/shm"
        expect_not_in "$(cat "$shm")" "old report" "a file in /dev/shm is replaced, not appended to"
        rm -f "$shm"
        run validate ScaleDownJVXPas2 --report "$shm"
        expect_rc 0 "a new report file in /dev/shm"
        [ -f "$shm" ] || fail "a new file in /dev/shm was not created"
        rm -f "$shm"
    fi

    local long
    long=$(printf 'r%.0s' $(seq 255))
    echo "old" >"$WORK/$long"
    run validate ScaleDownJVXPas2 --report "$WORK/$long"
    expect_rc 0 "a report file with a 255-byte name"

    echo "old" >"$WORK/first"
    ln "$WORK/first" "$WORK/second"
    run validate ScaleDownJVXPas2 --report "$WORK/first"
    expect_rc 0 "a hard-linked report file"
    cmp -s "$WORK/first" "$WORK/second" || fail "the hard link was split from its other name"
    [ "$(stat -c %h "$WORK/first")" = 2 ] || fail "the hard-linked file lost a link"

    ln -s "$WORK/target.txt" "$WORK/dangling"
    run validate ScaleDownJVXPas2 --report "$WORK/dangling"
    expect_rc 0 "a dangling link as report file"
    [ -L "$WORK/dangling" ] || fail "the dangling link was replaced by a file"
    expect_in "$(cat "$WORK/target.txt")" "ScaleDownJVXPas2" "the link's target holds the report"

    # Where the shell points the descriptor: after what the log already holds.
    echo "earlier output" >"$WORK/log.txt"
    "$CLI" validate ScaleDownJVXPas2 --report /dev/stdout >>"$WORK/log.txt" 2>"$WORK/.err"
    RC=$?
    ERR=$(cat "$WORK/.err")
    expect_rc 0 "a report to /dev/stdout appended by the shell"
    [ "$(head -1 "$WORK/log.txt")" = "earlier output" ] || fail "the log lost what it held"
    [ "$(grep -c ScaleDownJVXPas2 "$WORK/log.txt")" = 2 ] || fail "the log lacks the printed lines or the report"

    [ -z "$(find "$WORK" -name '.scaledown-*')" ] || fail "a temporary file was left behind"
}

case_report_checked_before_the_run() {
    for args in "validate --all" "bench --bench-test" "bench ScaleDownJVXPas10"; do
        for target in "$WORK/missing/report.txt" "$WORK"; do
            # shellcheck disable=SC2086
            run $args --report "$target"
            expect_rc 2 "$args --report $target"
            [ -z "$OUT" ] || fail "$args ran although its report could not be saved to $target"
        done
    done
    run validate --all --report "$WORK/missing/report.txt"
    expect_in "$ERR" "folder \"$WORK/missing\": No such file or directory" "a missing folder is named"
    run validate --all --report "$WORK"
    expect_in "$ERR" "\"$WORK\": Is a directory" "a folder as report file"
}

case_picture_input() {
    mkfifo "$WORK/fifo.png"
    timeout 20 "$CLI" scale ScaleDownJVXPas1 2 "$WORK/fifo.png" "$WORK/out.png" >"$WORK/.out" 2>"$WORK/.err"
    RC=$?
    ERR=$(cat "$WORK/.err")
    expect_rc 1 "a FIFO as the picture"
    expect_in "$ERR" "is not a regular file but a FIFO" "a FIFO as the picture"

    make_ppm "$WORK/source.ppm"
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$WORK/complete.bmp"
    head -c 60 "$WORK/complete.bmp" >"$WORK/header-only.bmp"
    run scale ScaleDownJVXPas1 2 "$WORK/header-only.bmp" "$WORK/out.png"
    expect_rc 1 "a BMP cut after its header"
    expect_in "$ERR" "it is truncated: its pixel data holds 6 of the 9216 bytes its header announces" "BMP"

    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$WORK/complete.jpg"
    head -c $(($(stat -c %s "$WORK/complete.jpg") - 2)) "$WORK/complete.jpg" >"$WORK/cut.jpg"
    run scale ScaleDownJVXPas1 2 "$WORK/cut.jpg" "$WORK/out.png"
    expect_rc 1 "a JPEG without its end marker"
    expect_in "$ERR" "it is truncated" "JPEG without its end marker"

    # The smallest GIF (one pixel, 35 bytes) patched to announce 15000 x 15000 pixels.
    printf 'GIF89a\230\072\230\072\200\000\000\377\377\377\000\000\000,\000\000\000\000\230\072\230\072\000\002\002D\001\000;' \
        >"$WORK/lying.gif"
    run scale ScaleDownJVXPas1 2 "$WORK/lying.gif" "$WORK/out.png"
    expect_rc 1 "a 35-byte GIF announcing 15000 x 15000 pixels"
    expect_in "$ERR" "cannot hold the 15000 x 15000 pixels it announces" "lying GIF"

    # A valid GIF: one pixel on a 15000 x 15000 screen; 900 MB once decoded. Under an address
    # space limit of 1.5 GB it needs more than there is.
    printf 'GIF89a\230\072\230\072\200\000\000\377\377\377\000\000\000,\000\000\000\000\001\000\001\000\000\002\002D\001\000;' \
        >"$WORK/wide-screen.gif"
    prlimit --as=1500000000 "$CLI" scale ScaleDownJVXPas1 2 "$WORK/wide-screen.gif" "$WORK/out.png" \
        >"$WORK/.out" 2>"$WORK/.err"
    RC=$?
    ERR=$(cat "$WORK/.err")
    expect_rc 1 "a picture that needs more memory than there is"
    expect_in "$ERR" "there is not enough memory: a picture of 15000 x 15000 pixels needs about" "memory"
    expect_in "$ERR" "is available (the address-space limit)" "memory"

    # The libraries' own lines are folded into the program's one line.
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$WORK/damaged.png"
    printf 'XXXX' | dd of="$WORK/damaged.png" bs=1 seek=$(($(stat -c %s "$WORK/damaged.png") / 2)) conv=notrunc 2>/dev/null
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$WORK/complete.tif"
    head -c $(($(stat -c %s "$WORK/complete.tif") / 2)) "$WORK/complete.tif" >"$WORK/cut.tif"
    for picture in damaged.png cut.tif; do
        run scale ScaleDownJVXPas1 2 "$WORK/$picture" "$WORK/out.png"
        expect_rc 1 "a damaged $picture"
        [ "$(printf '%s\n' "$ERR" | wc -l)" = 1 ] || fail "$picture: more than the program's line: $ERR"
        expect_in "$ERR" "scaledown-cli: Cannot load the picture \"$WORK/$picture\"" "$picture"
        expect_not_in "$ERR" "foo" "$picture names the file, not libtiff's stand-in"
    done
}

case_numbers_and_messages() {
    run scale ScaleDownJVXPas1 1e400 "$WORK/missing.ppm" "$WORK/out.png"
    expect_rc 2 "a factor outside double precision"
    expect_in "$ERR" "FACTOR 1e400 is outside single precision" "1e400"
    run scale ScaleDownJVXPas1 1e39 "$WORK/missing.ppm" "$WORK/out.png"
    expect_in "$ERR" "FACTOR 1e39 is outside single precision" "1e39"

    # Factors below 1 and wrong output formats are refused before the picture is even looked at:
    # the input here does not exist.
    for factor in -inf -1 -1e5 0.5 nan; do
        run scale ScaleDownJVXPas1 "$factor" "$WORK/missing.ppm" "$WORK/out.png"
        expect_rc 1 "factor $factor"
        expect_in "$ERR" "ScaleDownJVXPas1: ScaleFactor must be bigger than 1" "factor $factor"
    done
    run scale ScaleDownJVXPas1 2 "$WORK/missing.ppm" "$WORK/out.xyz"
    expect_rc 2 "an output format this program cannot write"
    expect_in "$ERR" "\"xyz\" is not a picture format this program can write" "output format"
    run scale ScaleDownJVXPas1 2 "$WORK/missing.ppm" "$WORK/no/such/folder/out.png"
    expect_rc 2 "an output folder that does not exist"

    run scale ScaleDownJVXPas1 $'2\n5\033[31m' "$WORK/missing.ppm" "$WORK/out.png"
    expect_rc 2 "a factor with control characters"
    expect_in "$ERR" "not '2\\n5\\x1B[31m'" "control characters are escaped"
    [ "$(printf '%s\n' "$ERR" | wc -l)" = 2 ] || fail "an echoed argument broke the message: $ERR"
}

# A locale with a decimal comma, built for the test where the system has none installed.
case_json_in_a_comma_locale() {
    local locales=$WORK/locales
    mkdir -p "$locales"
    if ! localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" >/dev/null 2>&1; then
        echo "SKIPPED: no locale with a decimal comma can be built here (localedef, de_DE)"
        exit $SKIP
    fi
    export LOCPATH=$locales LC_ALL=de_DE.UTF-8

    run bench ScaleDownJVXPas10 ScaleDownJVXPas10
    expect_rc 0 "bench in a comma locale"
    expect_in "$OUT" "Max spread [%]: " "bench text output"
    printf '%s\n' "$OUT" | grep -Eq '^Max spread \[%\]: [0-9]+,[0-9] ' ||
        fail "people see the spread with the locale's comma: $OUT"

    run bench ScaleDownJVXPas10 ScaleDownJVXPas10 --json
    expect_rc 0 "bench --json in a comma locale"
    printf '%s\n' "$OUT" | grep -Eq '"max_spread_percent": [0-9]+(\.[0-9]+)?,?$' ||
        fail "the spread is not a JSON number: $OUT"

    run bench ScaleDownJVXPas10 --runs 3 --json
    expect_rc 0 "bench --runs --json in a comma locale"
    # The list "runs_ms" alone: "process_runs_ms" holds the same times once more, per process.
    [ "$(printf '%s\n' "$OUT" | awk '/"runs_ms": \[/ { inside = 1; next } inside && /\]/ { inside = 0 } inside' |
        grep -Ec '^ +[0-9]+(\.[0-9]+)?,?$')" = 3 ] ||
        fail "runs_ms does not hold the three run times as numbers: $OUT"
    printf '%s\n' "$OUT" | grep -Eq '"median_ms": [0-9]+(\.[0-9]+)?,?$' || fail "median_ms is not a number: $OUT"

    # The processes of --processes get the time limit from their parent, as a number they read
    # whatever the locale; the verdicts use a full stop like the rest of the table.
    run --time-limit 2 bench ScaleDownJVXPas10 ScaleDownJVXPas9 --runs 6 --processes 2
    expect_rc 0 "bench --processes with --time-limit in a comma locale"
    printf '%s\n' "$OUT" | grep -Eq '(slower|faster|difference) \[[0-9]+\.[0-9]+, [0-9]+\.[0-9]+\]$' ||
        fail "the verdicts' figures do not use a full stop: $OUT"

    run validate ScaleDownJVXPas2 ScaleDownWQZPas1 --json --explain
    expect_rc 1 "validate --json"
    expect_in "$OUT" '"all_passed": false' "validate --json"
    expect_in "$OUT" '"outcome": "Failed"' "validate --json"
    expect_in "$OUT" '"explanations": [' "validate --json --explain"
}

"case_$CASE"
if [ "$FAILURES" != 0 ]; then
    echo "$FAILURES check(s) failed in $CASE"
    exit 1
fi
echo "passed: $CASE"
