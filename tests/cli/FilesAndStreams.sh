#!/usr/bin/env bash
# End-to-end checks of scaledown-cli against real files and streams: full disks (tmpfs, a
# loop-mounted ext2 image, a FUSE mount), /dev/full, FIFOs, links (another user's in a sticky
# folder among them), files and folders an ordinary user may not write, names that are not
# UTF-8, saves killed or interrupted at set points (strace holds the program there), truncated,
# damaged and lying pictures, a locale with a decimal comma, what compare reads (devices, FIFOs,
# pipes, inputs too large, a million runs) and the --keep folder. Usage: FilesAndStreams.sh CASE CLI
# Exit status 0 passes, 77 skips (with the reason on stdout), anything else fails.
set -u

readonly CASE=$1
readonly CLI=$2
readonly SKIP=77
WORK=$(mktemp -d /tmp/scaledown-cli-files.XXXXXX)
chmod 755 "$WORK"
# The copies of files rewritten in place go to the user's cache folder: the test's own.
export XDG_CACHE_HOME=$WORK/cache
MOUNTED=()
FUSED=()
cleanup() {
    local dir
    for dir in "${FUSED[@]}"; do fusermount -u "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null; done
    for dir in "${MOUNTED[@]}"; do umount -l "$dir" 2>/dev/null; done
    chmod -R u+rwX "$WORK" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}

# capture COMMAND...: runs COMMAND, keeping its status in RC, stdout in OUT, stderr in ERR.
capture() {
    "$@" >"$WORK/.out" 2>"$WORK/.err"
    RC=$?
    OUT=$(cat "$WORK/.out")
    ERR=$(cat "$WORK/.err")
}

# run ARGS...: runs the CLI so.
run() { capture "$CLI" "$@"; }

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
    MOUNTED+=("$1")
}

# Mounts an ext2 image of SIZE (1 KiB blocks, none reserved) at DIR: a file system that cannot
# reserve room for a file (fallocate) and hands out its last block. Skips where that cannot be.
mount_ext2() {
    mkdir -p "$1"
    if ! command -v mkfs.ext2 >/dev/null; then
        echo "SKIPPED: no mkfs.ext2 here (e2fsprogs)"
        exit $SKIP
    fi
    truncate -s "$2" "$WORK/ext2.img" && mkfs.ext2 -q -F -m 0 -b 1024 "$WORK/ext2.img" >/dev/null 2>&1
    if ! mount -o loop "$WORK/ext2.img" "$1" 2>"$WORK/.mount"; then
        echo "SKIPPED: cannot loop-mount an ext2 image here (needs root and loop devices): $(cat "$WORK/.mount")"
        exit $SKIP
    fi
    MOUNTED+=("$1")
    chmod 755 "$1"
}

# Mounts SOURCE at DIR through FUSE (bindfs): a file system without unnamed temporary files
# (O_TMPFILE) and without fallocate. Skips where that cannot be.
mount_fuse() {
    mkdir -p "$2"
    if ! command -v bindfs >/dev/null || ! bindfs "$1" "$2" 2>"$WORK/.mount"; then
        echo "SKIPPED: cannot mount through FUSE here (bindfs, /dev/fuse): $(cat "$WORK/.mount" 2>/dev/null)"
        exit $SKIP
    fi
    FUSED+=("$2")
}

need_strace() {
    if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
        echo "SKIPPED: strace cannot trace here"
        exit $SKIP
    fi
}

# start_held CALLS SECONDS ARGS...: starts the CLI with ARGS under strace, which holds it for
# SECONDS when it first enters one of the system calls CALLS (comma-separated), and returns once
# it is held there: TRACER is strace's pid, TRACEE the CLI's. finish_held waits for the end and
# sets RC (the CLI's status: strace exits with it), OUT and ERR. With FAIL_CALL=NAME:ERROR:N the
# Nth call NAME fails with ERROR as well.
start_held() {
    local calls=$1 seconds=$2
    shift 2
    local traced=$calls also=()
    if [ -n "${FAIL_CALL:-}" ]; then
        local failing=${FAIL_CALL%%:*}
        traced+=",$failing"
        also=(-e inject="$failing:error=$(echo "$FAIL_CALL" | cut -d: -f2):when=${FAIL_CALL##*:}")
    fi
    : >"$WORK/.trace"
    strace -o "$WORK/.trace" -e trace="$traced" -e inject="$calls:delay_enter=${seconds}s:when=1" "${also[@]}" \
        "$CLI" "$@" >"$WORK/.out" 2>"$WORK/.err" &
    TRACER=$!
    TRACEE=""
    local _
    for _ in $(seq 600); do
        grep -Eq "^(${calls//,/|})\(" "$WORK/.trace" && break
        sleep 0.05
    done
    TRACEE=$(pgrep -P "$TRACER")
    [ -n "$TRACEE" ] || fail "the CLI under strace never reached $calls: $(cat "$WORK/.err")"
}

# Whether the held call is still held (strace writes its result once it returns).
still_held() {
    ! grep -Eq '^[a-z_0-9]+\(.*\) += .*DELAYED' "$WORK/.trace"
}

# Ends the held CLI with SIGKILL where it is held, then strace, which would otherwise sit out
# its hold. The CLI leaves the held call for its exit at once and runs none of its own code
# again (it waits only for strace to see it go); what the save left is what a kill leaves.
kill_held() {
    kill -KILL "$TRACEE"
    kill -KILL "$TRACER" 2>/dev/null
    wait "$TRACER" 2>/dev/null
    local _
    for _ in $(seq 200); do
        kill -0 "$TRACEE" 2>/dev/null || return 0
        sleep 0.05
    done
    fail "the killed CLI ($TRACEE) did not end"
}

finish_held() {
    wait "$TRACER" 2>/dev/null
    RC=$?
    OUT=$(cat "$WORK/.out")
    ERR=$(cat "$WORK/.err")
}

# The name pieces of this machine and pid namespace in a temporary file's name.
host_mark() { hostname | tr -cd 'A-Za-z0-9._-' | cut -c1-64; }
namespace_mark() { readlink /proc/self/ns/pid | tr -cd '0-9'; }
start_mark() { sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f20; }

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
    printf '%s\n' "$OUT" | grep -Eq ' [0-9]+\.[0-9]+ +(too few processes to judge: [0-9]+\.[0-9]+ )?\[[0-9]+\.[0-9]+, [0-9]+\.[0-9]+\]$' ||
        fail "the verdicts' figures do not use a full stop: $OUT"

    run validate ScaleDownJVXPas2 ScaleDownWQZPas1 --json --explain
    expect_rc 1 "validate --json"
    expect_in "$OUT" '"all_passed": false' "validate --json"
    expect_in "$OUT" '"outcome": "Failed"' "validate --json"
    expect_in "$OUT" '"explanations": [' "validate --json --explain"
}

# A file rewritten in place on a file system that cannot reserve room for it (ext2): the old
# bytes are copied first, and a write that still fails part way puts them back.
case_ext2_full_disk() {
    local disk=$WORK/ext2
    make_ppm "$WORK/small.ppm"
    {
        printf 'P6\n256 256\n255\n'
        head -c $((256 * 256 * 3)) /dev/urandom
    } >"$WORK/large.ppm"
    run scale ScaleDownJVXPas1 1 "$WORK/small.ppm" "$WORK/old.png"
    expect_rc 0 "making the old picture"
    mount_ext2 "$disk" 1M
    mkdir "$disk/cache"
    cp "$WORK/old.png" "$disk/photo.png"
    ln "$disk/photo.png" "$disk/other-name.png"
    printf 'old report\r\n' >"$disk/report.txt"
    ln "$disk/report.txt" "$disk/report-link.txt"
    fill_disk "$disk"

    # The picture is hard-linked, so rewritten in place; there is no room for it.
    run scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$disk/photo.png"
    expect_rc 1 "a larger picture over a hard-linked one on a full ext2"
    expect_in "$ERR" "Cannot save the picture \"$disk/photo.png\": No space left on device" "full ext2"
    cmp -s "$WORK/old.png" "$disk/photo.png" || fail "the picture on the full ext2 was damaged"
    cmp -s "$WORK/old.png" "$disk/other-name.png" || fail "the picture's other name on the full ext2 was damaged"

    # More than the one block the old report holds.
    run validate --all --variants --report "$disk/report.txt"
    expect_rc 1 "a report over a hard-linked one on a full ext2"
    [ "$(cat "$disk/report-link.txt")" = $'old report\r' ] || fail "the hard-linked report on the full ext2 changed"

    run scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$disk/new.png"
    expect_rc 1 "a new picture on a full ext2"
    expect_in "$ERR" "No space left on device" "a new picture on a full ext2"
    [ -e "$disk/new.png" ] && fail "a failed save on ext2 left a file"

    # No copy of the old bytes can be kept beside the file nor in the cache folder, which lies
    # on the same full disk: refused before a byte is touched.
    XDG_CACHE_HOME=$disk/cache run scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$disk/photo.png"
    expect_rc 1 "in place without room for the copy of the old bytes"
    expect_in "$ERR" "\"$disk/photo.png\": it must be rewritten in place, and no copy of its old content could be kept first (beside it: No space left on device; in \"$disk/cache/scaledown-benchmark\": No space left on device); it was left as it was" "no room for the copy"
    cmp -s "$WORK/old.png" "$disk/photo.png" || fail "the picture was touched although no copy could be kept"

    # Room when the save looks, none once it writes: another writer fills the disk while the CLI
    # is held just before its first write. The old bytes are written back on the full disk.
    rm -f "$disk/.fill" "$disk/.fill-small"
    need_strace
    start_held fallocate 5 scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$disk/photo.png"
    fill_disk "$disk"
    still_held || fail "the disk was filled too late (the machine is too slow for a 5 s hold)"
    finish_held
    expect_rc 1 "a write that fails part way on ext2"
    expect_in "$ERR" "Cannot save the picture \"$disk/photo.png\": No space left on device; its old content was written back, so it is as it was" "restore"
    cmp -s "$WORK/old.png" "$disk/photo.png" || fail "the old bytes were not written back"
    cmp -s "$WORK/old.png" "$disk/other-name.png" || fail "the old bytes were not written back under the other name"
    [ "$(stat -c %h "$disk/photo.png")" = 2 ] || fail "the picture lost its other name"

    # And when writing the old bytes back fails too, they are kept under a name of their own.
    rm -f "$disk/.fill" "$disk/.fill-small"
    FAIL_CALL=copy_file_range:EIO:2 start_held fallocate 5 scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$disk/photo.png"
    fill_disk "$disk"
    still_held || fail "the disk was filled too late (the machine is too slow for a 5 s hold)"
    finish_held
    expect_rc 1 "a write that fails part way, and its undoing too"
    local kept
    kept=$(find "$disk" -name 'scaledown-old-content-*')
    expect_in "$ERR" "Cannot save the picture \"$disk/photo.png\": No space left on device; writing its old content back failed too (Input/output error), and a copy of it is kept in \"$kept\"" "kept copy"
    cmp -s "$WORK/old.png" "$kept" || fail "the kept copy does not hold the old bytes"
    rm -f "$kept"

    [ -z "$(find "$disk" "$WORK/cache" -name '.scaledown-*' -o -name 'scaledown-old-content-*')" ] ||
        fail "a temporary file or a copy was left behind"
}

# FUSE (bindfs over a small tmpfs): no unnamed temporary files and no fallocate. A killed save
# leaves a temporary file whose name says whose it is, and the next save clears it.
case_fuse_without_unnamed_files() {
    mount_small_disk "$WORK/small" 512k
    mount_fuse "$WORK/small" "$WORK/fuse"
    local fuse=$WORK/fuse
    make_ppm "$WORK/source.ppm"
    need_strace

    start_held fsync 30 scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$fuse/killed.png"
    local pid=$TRACEE
    local prefix=".scaledown-$(host_mark)-$(namespace_mark)-$pid-$(start_mark "$pid")-"
    kill_held
    local left
    left=$(cd "$fuse" && ls -A)
    case $left in
        "$prefix"??????) ;;
        *) fail "a killed save on FUSE left '$left', not one file named $prefix<6 random>" ;;
    esac
    [ -e "$fuse/killed.png" ] && fail "a killed save created its target"

    # Others' files of the same shape stay: a live process's, another user's, another machine's.
    local dead
    sleep 0 &
    dead=$!
    wait "$dead"
    local live=".scaledown-$(host_mark)-$(namespace_mark)-$$-$(start_mark $$)-live00"
    local others=".scaledown-$(host_mark)-$(namespace_mark)-$dead-1-other0"
    local elsewhere=".scaledown-elsewhere-$(namespace_mark)-$dead-1-remote"
    touch "$fuse/$live" "$fuse/$others" "$fuse/$elsewhere"
    chown 65534:65534 "$fuse/$others"
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$fuse/next.png"
    expect_rc 0 "the next save on FUSE"
    [ -e "$fuse/$left" ] && fail "the next save did not clear the killed save's temporary file"
    for name in "$live" "$others" "$elsewhere"; do
        [ -e "$fuse/$name" ] || fail "the next save removed $name, which is not its own stale file"
    done
    rm -f "$fuse/$live" "$fuse/$others" "$fuse/$elsewhere"

    # Rewritten in place without fallocate on a full disk: refused, the file as it was.
    cp "$fuse/next.png" "$WORK/next.png"
    ln "$fuse/next.png" "$fuse/next-link.png"
    {
        printf 'P6\n256 256\n255\n'
        head -c $((256 * 256 * 3)) /dev/urandom
    } >"$WORK/large.ppm"
    fill_disk "$WORK/small"
    run scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$fuse/next-link.png"
    expect_rc 1 "in place on a full FUSE mount"
    expect_in "$ERR" "No space left on device" "in place on a full FUSE mount"
    cmp -s "$WORK/next.png" "$fuse/next.png" || fail "the picture on the full FUSE mount was damaged"
}

# Another user's link in a sticky folder everyone may write (as /tmp) is not followed, whatever
# fs.protected_symlinks says; one of the user's own or of the folder's owner is.
case_links_in_sticky_folders() {
    if ! as_root; then
        echo "SKIPPED: making another user's link needs root"
        exit $SKIP
    fi
    local shared=$WORK/shared theirs=$WORK/theirs
    mkdir "$shared" "$theirs"
    chmod 1777 "$shared" "$theirs"
    chown 65534:65534 "$theirs"
    echo "precious" >"$WORK/victim.txt"
    as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    as_nobody ln -s "$WORK/victim.txt" "$shared/report.txt"
    as_nobody ln -s "$WORK/created.txt" "$shared/dangling.txt"
    as_nobody ln -s "$WORK" "$shared/folder"
    as_nobody ln -s "$WORK/victim.txt" "$shared/picture.png"
    make_ppm "$WORK/source.ppm"

    for target in "$shared/report.txt" "$shared/dangling.txt" "$shared/folder/victim.txt"; do
        run validate ScaleDownJVXPas2 --report "$target"
        expect_rc 2 "--report $target through another user's link"
        [ -z "$OUT" ] || fail "the run started although its report target was refused: $target"
        expect_in "$ERR" "belongs to nobody (uid 65534) and lies in \"$shared\", a sticky folder everyone may write to: such a link is followed only when it is yours or the folder owner's" "$target"
    done
    run validate ScaleDownJVXPas2 --report "$shared/report.txt"
    expect_in "$ERR" "Cannot save the report to \"$shared/report.txt\": it is a link that belongs to nobody" "the link itself"
    run validate ScaleDownJVXPas2 --report "$shared/folder/victim.txt"
    expect_in "$ERR" "the link \"$shared/folder\" belongs to nobody" "a link on the way"
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$shared/picture.png"
    expect_rc 2 "a picture through another user's link"
    [ "$(cat "$WORK/victim.txt")" = "precious" ] || fail "a file was written through another user's link"
    [ -e "$WORK/created.txt" ] && fail "a dangling link of another user created its target"

    # Followed: the user's own link; a link of the folder's owner; any link in a folder that is
    # not sticky; and, for that other user, a link of the folder's owner (root) in a sticky folder.
    ln -s "$WORK/mine.txt" "$shared/mine.txt"
    as_nobody ln -s "$WORK/owners.txt" "$theirs/owners.txt"
    mkdir "$WORK/open"
    chmod 777 "$WORK/open"
    as_nobody ln -s "$WORK/open-target.txt" "$WORK/open/link.txt"
    mkdir -m 777 "$WORK/nobodys"
    ln -s "$WORK/nobodys/from-root.txt" "$shared/for-nobody.txt"
    for target in "$shared/mine.txt" "$theirs/owners.txt" "$WORK/open/link.txt"; do
        run validate ScaleDownJVXPas2 --report "$target"
        expect_rc 0 "--report $target through a link the rule allows"
    done
    expect_in "$(cat "$WORK/mine.txt")" "ScaleDownJVXPas2" "the user's own link"
    expect_in "$(cat "$WORK/owners.txt")" "ScaleDownJVXPas2" "the folder owner's link"
    expect_in "$(cat "$WORK/open-target.txt")" "ScaleDownJVXPas2" "a link in a folder that is not sticky"
    unprivileged "$CLI" validate ScaleDownJVXPas2 --report "$shared/for-nobody.txt" >"$WORK/.out" 2>"$WORK/.err"
    RC=$?
    ERR=$(cat "$WORK/.err")
    expect_rc 0 "another user through root's link in root's sticky folder"
    expect_in "$(cat "$WORK/nobodys/from-root.txt")" "ScaleDownJVXPas2" "root's link followed by another user"
}

# Names are bytes: a name that is not UTF-8 is read and written as given, and shown escaped.
case_names_as_bytes() {
    make_ppm "$WORK/in"$'\xff'".ppm"
    run scale ScaleDownJVXPas1 2 "$WORK/in"$'\xff'".ppm" "$WORK/in"$'\xff'".png"
    expect_rc 0 "a picture named in\\xFF.png"
    run scale ScaleDownJVXPas1 2 "$WORK/in"$'\xff'".png" "$WORK/out"$'\xff'".png"
    expect_rc 0 "scale 'in\\xFF.png' 'out\\xFF.png'"
    [ -f "$WORK/out"$'\xff'".png" ] || fail "out\\xFF.png was not written under that name"
    expect_in "$OUT" "in\\xFF.png 32x24 -> $WORK/out\\xFF.png 16x12" "the names shown escaped"
    [ -z "$(find "$WORK" -name "*"$'\xef\xbf\xbd'"*")" ] || fail "a name was written with U+FFFD in place of its byte"

    run bench ScaleDownJVXPas10 --runs 2 --plot "$WORK/runs"$'\xff'".svg" --report "$WORK/report"$'\xff'".txt"
    expect_rc 0 "a plot and a report named with a byte that is not UTF-8"
    [ -f "$WORK/runs"$'\xff'".svg" ] || fail "the plot was not written under its name"
    [ -f "$WORK/report"$'\xff'".txt" ] || fail "the report was not written under its name"

    run scale ScaleDownJVXPas1 2 "$WORK/no"$'\xff\x1b'"[31m.png" "$WORK/out.png"
    expect_rc 1 "a missing picture named with bytes that are not UTF-8"
    expect_in "$ERR" "Cannot load the picture \"$WORK/no\\xFF\\x1B[31m.png\": there is no such file" "missing, escaped"
    run scale ScaleDownJVXPas1 2 "$WORK/source.ppm" "$WORK/no"$'\xff'"/out.png"
    expect_rc 2 "an output folder named with a byte that is not UTF-8"
    expect_in "$ERR" "folder \"$WORK/no\\xFF\": No such file or directory" "missing folder, escaped"
}

# A save killed with SIGKILL leaves no temporary file where the file system has unnamed ones; a
# SIGTERM during the final rename lets the save finish and be reported before the program ends.
case_interrupted_saves() {
    need_strace
    mount_small_disk "$WORK/disk" 4M
    local disk=$WORK/disk
    {
        printf 'P6\n256 256\n255\n'
        head -c $((256 * 256 * 3)) /dev/urandom
    } >"$WORK/large.ppm"
    run scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$WORK/expected.png"
    expect_rc 0 "making the expected picture"
    for folder in "$disk" "$WORK"; do
        echo "old" >"$folder/replaced.png"
        for target in "$folder/replaced.png" "$folder/created.png"; do
            start_held fsync 30 scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$target"
            kill_held
        done
        [ "$(cat "$folder/replaced.png")" = "old" ] || fail "a killed save changed $folder/replaced.png"
        [ -e "$folder/created.png" ] && fail "a killed save created $folder/created.png"
        [ -z "$(find "$folder" -maxdepth 1 -name '.scaledown-*')" ] || fail "a killed save left a file in $folder"
    done

    echo "old" >"$disk/renamed.png"
    start_held rename,renameat,renameat2 3 scale ScaleDownJVXPas1 1 "$WORK/large.ppm" "$disk/renamed.png"
    kill -TERM "$TRACEE"
    finish_held
    expect_rc 143 "a SIGTERM during the final rename ends the program by it"
    expect_in "$OUT" "large.ppm 256x256 -> $disk/renamed.png 256x256" "the save is reported before the end"
    cmp -s "$WORK/expected.png" "$disk/renamed.png" || fail "the save interrupted during its rename is not complete"
    [ -z "$(find "$disk" -name '.scaledown-*')" ] || fail "an interrupted save left a file"
}

# ulimit -f: a write to standard output past the limit is a write error, not a silent death.
case_stdout_past_the_file_size_limit() {
    for limit in 0 1; do
        ERR=$(prlimit --fsize=$limit "$CLI" list 2>&1 >"$WORK/out.txt")
        RC=$?
        expect_rc 1 "list > a file under ulimit -f $limit"
        expect_in "$ERR" "scaledown-cli: write error: File too large" "ulimit -f $limit"
    done
}

# /proc and /sys hold kernel state and settings: never a place to save a file into.
case_kernel_file_system_targets() {
    local comm
    comm=$(cat /proc/$$/comm)
    for target in /proc/version /proc/scaledown-cli-new.txt /proc/$$/comm /proc/self/fd/99; do
        run validate ScaleDownJVXPas2 --report "$target"
        expect_rc 2 "--report $target"
        [ -z "$OUT" ] || fail "the run started although its report could not be saved to $target"
        expect_in "$ERR" "Cannot save the report to \"$target\": it is on the kernel's process file system (/proc), which holds process state and kernel settings, not saved files" "$target"
    done
    [ "$(cat /proc/$$/comm)" = "$comm" ] || fail "a report was written into /proc/$$/comm"
    if [ -d /sys/kernel ]; then
        run validate ScaleDownJVXPas2 --report /sys/kernel/scaledown-cli.txt
        expect_rc 2 "--report under /sys"
        expect_in "$ERR" "it is on the kernel's system file system (/sys), which holds device and driver settings, not saved files" "/sys"
    fi
    make_ppm "$WORK/source.ppm"
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" /proc/scaledown-cli.png
    expect_rc 2 "a picture under /proc"
    expect_in "$ERR" "Cannot save the picture \"/proc/scaledown-cli.png\": it is on the kernel's process file system" "picture"
}

# Damage the decoders notice but decode through, and containers that hide a larger image.
case_damaged_pictures() {
    make_ppm "$WORK/source.ppm"
    run scale ScaleDownJVXPas1 1 "$WORK/source.ppm" "$WORK/complete.jpg"
    local size
    size=$(stat -c %s "$WORK/complete.jpg")
    {
        head -c $((size / 2)) "$WORK/complete.jpg"
        printf '\377\331'
    } >"$WORK/cut-scan.jpg"
    run scale ScaleDownJVXPas1 2 "$WORK/cut-scan.jpg" "$WORK/out.png"
    expect_rc 1 "a JPEG whose scan data ends early"
    expect_in "$ERR" "Cannot load the picture \"$WORK/cut-scan.jpg\": the picture data is damaged or incomplete (Corrupt JPEG data: premature end of data segment)" "cut scan"
    [ -e "$WORK/out.png" ] && fail "a damaged JPEG was scaled"
    # Padding before the end marker is no damage to the pixels.
    {
        head -c $((size - 2)) "$WORK/complete.jpg"
        printf '\000\000\377\331'
    } >"$WORK/padded.jpg"
    run scale ScaleDownJVXPas1 2 "$WORK/padded.jpg" "$WORK/out.png"
    expect_rc 0 "a JPEG with padding before its end marker"

    # libpng's limit of a million rows, for a picture of only two million pixels (a complete
    # grey PNG of 1 x 2000000).
    local tall
    tall=$(dirname "$0")/fixtures/two-million-rows.png
    run scale ScaleDownJVXPas1 2 "$tall" "$WORK/out.png"
    expect_rc 1 "a PNG of 2000000 rows"
    expect_in "$ERR" "\"$tall\": it is 1 x 2000000 pixels, and the PNG reader (libpng) takes pictures of at most 1000000 rows" "row limit"

    # An ICO whose directory lists 16 x 16 and an ICNS, each holding a PNG of 16000 x 16000
    # (only its header here: the size is judged before anything is decoded).
    local png='\211PNG\r\n\032\n\000\000\000\015IHDR\000\000\076\200\000\000\076\200\010\006\000\000\000\101\176\337\336'
    png+='\000\000\000\000IEND\256\102\140\202'
    printf '\000\000\001\000\001\000\020\020\000\000\001\000\040\000\055\000\000\000\026\000\000\000'"$png" >"$WORK/hiding.ico"
    printf 'icns\000\000\000\075ic10\000\000\000\065'"$png" >"$WORK/hiding.icns"
    for picture in hiding.ico hiding.icns; do
        run scale ScaleDownJVXPas1 2 "$WORK/$picture" "$WORK/out.png"
        expect_rc 1 "$picture"
        expect_in "$ERR" "\"$WORK/$picture\": it is 16000 x 16000 pixels; pictures of more than 250 megapixels cannot be loaded" "$picture"
    done
}

# A saved result of RUNS runs of ScaleDownJVXPas1 around MS milliseconds in PROCESSES processes:
# save_runs FILE RUNS MS PROCESSES SEED.
save_runs() {
    awk -v runs="$2" -v ms="$3" -v processes="$4" -v seed="$5" 'BEGIN {
        srand(seed)
        printf "{\"schema_version\": 1, \"implementations\": [{\"name\": \"ScaleDownJVXPas1\", \"tag\": \"0\", \"process_runs_ms\": ["
        for (p = 0; p < processes; p++) {
            printf "%s[", (p ? ", " : "")
            for (i = 0; i < runs / processes; i++) printf "%s%.6f", (i ? ", " : ""), ms * (1 + (rand() + rand() - 1) / 20)
            printf "]"
        }
        printf "]}]}\n"
    }' >"$1"
}

# compare reads regular files and pipes of at most 512 MB; devices, folders and FIFOs without a
# writer are refused, each saying what it is.
case_compare_inputs() {
    save_runs "$WORK/old.json" 12 10 1 1
    save_runs "$WORK/new.json" 12 10 1 2
    local refused=(/dev/zero /dev/null "$WORK" "$WORK/missing.json")
    local reasons=("it is a character device, not a file or a pipe" "it is a character device, not a file or a pipe"
        "it is a folder, not a file" "No such file or directory")
    local i
    for i in "${!refused[@]}"; do
        # Bounded here, so that a reader of /dev/zero fails the test instead of the machine.
        capture prlimit --as=$((1024 * 1024 * 1024)) timeout 20 "$CLI" compare "${refused[$i]}" "$WORK/new.json"
        expect_rc 2 "compare ${refused[$i]}"
        expect_in "$ERR" "Cannot read the saved result \"${refused[$i]}\": ${reasons[$i]}" "${refused[$i]}"
        [ -z "$OUT" ] || fail "compare ${refused[$i]} printed a result"
    done
    # The terminal as standard input is a device too, and is never read.
    if [ -e /dev/tty ] && : </dev/tty 2>/dev/null; then
        capture timeout 20 "$CLI" compare "$WORK/old.json" /dev/tty
        expect_in "$ERR" "it is a character device, not a file or a pipe" "a terminal"
    fi

    # A FIFO nobody opens: refused after the writer wait, not waited on for ever.
    mkfifo "$WORK/fifo.json"
    capture timeout 20 "$CLI" compare "$WORK/fifo.json" "$WORK/new.json"
    expect_rc 2 "a FIFO without a writer"
    expect_in "$ERR" "Cannot read the saved result \"$WORK/fifo.json\": it is a FIFO (named pipe) that no program opened for writing within 3 s" "FIFO"
    # A FIFO whose writer comes, and then takes longer than that wait to write.
    { sleep 1; exec 3>"$WORK/fifo.json"; sleep 4; cat "$WORK/new.json" >&3; } &
    run compare "$WORK/old.json" "$WORK/fifo.json" --format csv
    wait
    expect_rc 0 "a FIFO whose writer is slow"
    expect_in "$OUT" $'\r\nScaleDownJVXPas1,0,12,12,' "the FIFO's result"

    # Pipes, as a shell hands them over, with a writer that takes its time.
    run compare "$WORK/old.json" <(sleep 4; cat "$WORK/new.json") --format csv
    expect_rc 0 "a process substitution"
    expect_in "$OUT" $'\r\nScaleDownJVXPas1,0,12,12,' "the pipe's result"
    run compare "$WORK/old.json" /dev/stdin --format csv <"$WORK/new.json"
    expect_rc 0 "/dev/stdin from a file"
    run compare /dev/stdin "$WORK/old.json" --format csv < <(cat "$WORK/new.json")
    expect_rc 0 "/dev/stdin from a pipe"
    expect_in "$OUT" $'\r\nScaleDownJVXPas1,0,12,12,' "the piped result"

    # Too large: a sparse file refused unread, a pipe once more than the limit has come.
    truncate -s $((512 * 1024 * 1024 + 1)) "$WORK/large.json"
    run compare "$WORK/large.json" "$WORK/new.json"
    expect_rc 2 "a file of more than 512 MB"
    expect_in "$ERR" "Cannot read the saved result \"$WORK/large.json\": it holds more than 512 MB (536870912 bytes), the most that is read from one input" "large file"
    run compare "$WORK/old.json" /dev/stdin < <(head -c $((600 * 1024 * 1024)) /dev/zero)
    expect_rc 2 "a pipe of more than 512 MB"
    expect_in "$ERR" "Cannot read the saved result \"/dev/stdin\": it holds more than 512 MB (536870912 bytes)" "large pipe"

    # A file the user may not read: the system's reason.
    cp "$WORK/old.json" "$WORK/secret.json"
    chmod 600 "$WORK/secret.json"
    as_root || chmod 000 "$WORK/secret.json"
    capture unprivileged "$CLI" compare "$WORK/secret.json" "$WORK/new.json"
    expect_rc 2 "a file the user may not read"
    expect_in "$ERR" "Cannot read the saved result \"$WORK/secret.json\": Permission denied" "unreadable"
}

# A million runs a side, in one process and in three: compare finishes (no time is asserted; the
# time it took is printed for the record).
case_compare_a_million_runs() {
    save_runs "$WORK/old.json" 1000000 10 1 1
    save_runs "$WORK/new.json" 1000000 10.1 1 2
    save_runs "$WORK/old-3.json" 999999 10 3 3
    save_runs "$WORK/new-3.json" 999999 10.1 3 4
    local started elapsed
    for sides in "old new 1000000" "old-3 new-3 999999"; do
        set -- $sides
        started=$(date +%s%N)
        run compare "$WORK/$1.json" "$WORK/$2.json" --format csv
        elapsed=$((($(date +%s%N) - started) / 1000000))
        expect_rc 0 "compare $1 $2"
        expect_in "$OUT" $'\r\nScaleDownJVXPas1,0,'"$3,$3," "compare $1 $2"
        # The absolute change holds the 1 % slower median; files that name no baseline get no
        # mark, which only pairing with a baseline makes.
        printf '%s\n' "$OUT" | awk -F, '$1 == "ScaleDownJVXPas1" && $7 > 0.5 && $7 < 1.5 { found = 1 } END { exit !found }' ||
            fail "a 1 % slower median over a million runs: $OUT"
        expect_in "$OUT" ",no baseline"$'\r' "no baseline, no mark"
        echo "compare of $3 runs a side ($1, $2): $elapsed ms"
    done
}

# validate --deep --keep DIR: the folder is made, or refused, before the run like every target.
case_keep_target() {
    : >"$WORK/file"
    mkdir -p "$WORK/closed"
    chmod 555 "$WORK/closed"
    local targets=("$WORK/file" "$WORK/file/cases" "/proc/cases")
    local reasons=("Cannot keep the failing cases in \"$WORK/file\": Not a directory"
        "Cannot keep the failing cases in \"$WORK/file/cases\": Not a directory"
        "Cannot keep the failing cases in \"/proc/cases\": ")
    local i
    for i in "${!targets[@]}"; do
        # Enough cases that a run would take minutes: the refusal comes before it.
        capture timeout 60 "$CLI" validate ScaleDownJVXPas1 --deep --cases 10000000 --keep "${targets[$i]}"
        expect_rc 2 "--keep ${targets[$i]}"
        expect_in "$ERR" "${reasons[$i]}" "--keep ${targets[$i]}"
        [ -z "$OUT" ] || fail "--keep ${targets[$i]}: the run started"
    done
    # Folders the user may not write: the new one, or a case file in one that is there.
    capture unprivileged timeout 60 "$CLI" validate ScaleDownJVXPas1 --deep --cases 10000000 --keep "$WORK/closed/cases"
    expect_rc 2 "--keep in a folder the user may not write"
    expect_in "$ERR" "Cannot keep the failing cases in \"$WORK/closed/cases\": Permission denied" "closed folder"
    capture unprivileged timeout 60 "$CLI" validate ScaleDownJVXPas1 --deep --cases 10000000 --keep "$WORK/closed"
    expect_rc 2 "--keep a folder the user may not write"
    expect_in "$ERR" "Cannot save the picture \"$WORK/closed/ScaleDownJVXPas1-case.ppm\": folder \"$WORK/closed\": Permission denied" "closed folder's case file"
    # Another user's link in a sticky folder is not followed.
    if as_root; then
        mkdir "$WORK/shared"
        chmod 1777 "$WORK/shared"
        setpriv --reuid=65534 --regid=65534 --clear-groups ln -s "$WORK/elsewhere" "$WORK/shared/cases"
        run validate ScaleDownWQZPas1 --deep --cases 5 --keep "$WORK/shared/cases"
        expect_rc 2 "--keep through another user's link"
        expect_in "$ERR" "belongs to nobody (uid 65534) and lies in \"$WORK/shared\"" "--keep through another user's link"
        [ -e "$WORK/elsewhere" ] && fail "--keep made a folder through another user's link"
    fi
    # A folder that is missing is made, with those above it, and receives the case.
    run validate ScaleDownWQZPas1 --deep --cases 5 --keep "$WORK/new/cases"
    expect_rc 1 "--keep a new folder"
    [ -f "$WORK/new/cases/ScaleDownWQZPas1-case.ppm" ] || fail "--keep did not make the folder and keep the case"
}

# expect_plain TEXT WHAT: TEXT holds printable ASCII, tabs and line feeds only: nothing that can
# drive a terminal, no C1 control and no byte that is no UTF-8.
expect_plain() {
    local raw
    raw=$(printf '%s' "$1" | LC_ALL=C tr -d '\t\n\040-\176' | od -An -tx1 | tr -s ' \n' ' ')
    [ -z "${raw// /}" ] || fail "$2: raw bytes reach the terminal:$raw"
}

# Control characters in a saved result (names, context, warnings, errors) and in its file's name
# reach the terminal escaped, in the text and in Markdown; JSON escapes them its own way. A name
# with a line feed cannot forge a row of the table.
case_saved_results_escaped() {
    local folder=$WORK/$'saved\e]0;folder\a\xff'
    mkdir "$folder"
    local forged='X\nScaleDownJVXPas9 10.000 5.000 -50.0 [-51.0, -49.0] <0.0001 - faster'
    printf '%s' '{"context": {"cpu_model": "\u001b]0;pwned\u0007CPU", "kernel": "\u001b[2J\u001b[H",
        "compiler": "GCC \u009b31m", "build_type": "Release", "logical_cpus": 4, "governor": "lone \udc80",
        "date_time": "2026\r\nold: forged", "warnings": ["\u009b2J", "one\nwarning: forged"]},
        "implementations": [{"name": "A\u001b]0;title\u0007", "tag": "\u001b", "runs_ms": [1, 2, 3, 4, 5, 6]},
        {"name": "'"$forged"'", "tag": "\u009b", "runs_ms": [1, 2, 3]}, {"name": "old\u001b[2J", "runs_ms": [1]},
        {"name": "F\u0007", "runs_ms": [1], "error": "\u001b[31mred\u009b1m"}, {"name": "del\u007f", "runs_ms": [1]}]}' \
        >"$folder/old.json"
    printf '%s' '{"context": {"cpu_model": "Plain"}, "implementations": [{"name": "A\u001b]0;title\u0007",
        "runs_ms": [2, 3, 4, 5, 6, 7]}, {"name": "'"$forged"'", "runs_ms": [1, 2, 3]}, {"name": "F\u0007", "runs_ms": [1]},
        {"name": "new\u001b[2J", "runs_ms": [1]}, {"name": "del\u007f", "runs_ms": [1]}]}' >"$folder/new.json"
    local shown_folder=$WORK/'saved\x1B]0;folder\x07\xFF'

    run compare "$folder/old.json" "$folder/new.json"
    expect_rc 0 "compare of saved results with control characters"
    expect_plain "$OUT$ERR" "the text"
    expect_in "$OUT" "old: $shown_folder/old.json: \\x1B]0;pwned\\x07CPU (4 logical CPUs)" "the file and its context"
    expect_in "$OUT" "\\x1B[2J\\x1B[H, GCC \\xC2\\x9B31m, Release build" "kernel and compiler"
    expect_in "$OUT" "2026\\r\\nold: forged" "the date"
    expect_in "$OUT" $'\nwarning: old: \\xC2\\x9B2J\nwarning: old: one\\nwarning: forged\n' "the warnings"
    expect_in "$OUT" $'\nA\\x1B]0;title\\x07 ' "a name in the table"
    expect_in "$OUT" $'\nX\\nScaleDownJVXPas9 10.000' "the forged row"
    expect_in "$OUT" $'\ndel\\x7F ' "DEL"
    expect_in "$OUT" "only in $shown_folder/old.json: old\\x1B[2J" "only in the old file"
    expect_in "$OUT" "not compared, a run failed: F\\x07 ($shown_folder/old.json: \\x1B[31mred\\xC2\\x9B1m)" "the error"
    case $OUT in
        *$'\nScaleDownJVXPas9'*) fail "a name with a line feed forged a row" ;;
    esac

    run compare "$folder/old.json" "$folder/new.json" --format markdown
    expect_rc 0 "Markdown"
    expect_plain "$OUT$ERR" "Markdown"
    expect_in "$OUT" '| A\x1B\]0;title\x07 | ? |' "a name and a tag in Markdown"

    # JSON: its own escapes for every control character, U+FFFD for a byte that is no UTF-8.
    run compare "$folder/old.json" "$folder/new.json" --json
    expect_rc 0 "JSON"
    expect_in "$OUT" '"name": "A\u001b]0;title\u0007",' "a name in JSON"
    expect_in "$OUT" '"compiler": "GCC \u009b31m",' "a C1 control in JSON"
    expect_in "$OUT" '"file": "'"$WORK"'/saved\u001b]0;folder\u0007'$'\xEF\xBF\xBD''/old.json"' "the file name in JSON"
    expect_plain "$(printf '%s' "$OUT" | sed 's/\xEF\xBF\xBD/?/g')" "JSON"

    # What a malformed file says about itself on stderr.
    printf '%s' '{"implementations": [{"name": "B\u001b[2J", "runs_ms": [1, "x"]}]}' >"$folder/bad.json"
    run compare "$folder/bad.json" "$folder/new.json"
    expect_rc 2 "a malformed saved result"
    expect_plain "$ERR" "the message about a malformed file"
    expect_in "$ERR" "$shown_folder/bad.json: not a saved bench --runs --json result: B\\x1B[2J: a run time" "malformed"
}

# Candidates whose file names, and the names of the libraries they need, hold control
# characters: list, the loader's refusal and the deep validation's reproduce line show them
# escaped, and that line still reproduces the case in the shell.
case_candidate_texts_escaped() {
    local odd=$'\e]0;lib\a\xff'
    cp "$FIXTURE_CORRECT" "$WORK/correct$odd.so"
    run list --candidate "$WORK/correct$odd.so"
    expect_rc 0 "list with a candidate named with control characters"
    expect_plain "$OUT$ERR" "list"
    expect_in "$OUT" $'\tFixtureCorrect\t' "the candidate listed"
    expect_in "$OUT" "$WORK/correct\\x1B]0;lib\\x07\\xFF.so" "its file name"

    # A library that needs one whose name (its soname, as the file spells it) holds an escape
    # sequence, and which is not there: the dynamic loader's text names it.
    printf 'int needed_function(void) { return 1; }\n' >"$WORK/needed.c"
    printf 'int needed_function(void);\nint candidate_function(void) { return needed_function(); }\n' >"$WORK/needs.c"
    if ! "$C_COMPILER" -shared -fPIC "$WORK/needed.c" -o "$WORK/needed.so" -Wl,-soname,$'\e]0;pwned\a\e[2J.so' ||
        ! "$C_COMPILER" -shared -fPIC "$WORK/needs.c" "$WORK/needed.so" -o "$WORK/needs.so"; then
        fail "cannot build the libraries with $C_COMPILER"
        return
    fi
    rm "$WORK/needed.so"
    run list --candidate "$WORK/needs.so"
    expect_rc 0 "list with a library whose dependency is missing"
    expect_plain "$OUT$ERR" "the loader's refusal"
    expect_in "$ERR" "candidate $WORK/needs.so refused: cannot be loaded: \\x1B]0;pwned\\x07\\x1B[2J.so: cannot open shared object file" "the loader's text"

    cp "$FIXTURE_WRONG" "$WORK/wrong$odd.so"
    run validate --deep --cases 50 --seed 3 FixtureWrong --candidate "$WORK/wrong$odd.so" --keep "$WORK/kept$odd"
    expect_rc 1 "the deep validation of a wrong candidate"
    expect_plain "$OUT$ERR" "deep validation"
    local reproduce=${OUT#*; reproduce: }
    reproduce=${reproduce%%$'\n'*}
    expect_in "$reproduce" "scaledown-cli --candidate \$'$WORK/wrong\\x1B]0;lib\\x07\\xFF.so' scale FixtureWrong " "the reproduce line"
    # Run as the shell would run it, with the program for scaledown-cli.
    capture eval "\"\$CLI\" ${reproduce#scaledown-cli }"
    expect_rc 0 "the reproduce line run in bash: $reproduce"
    [ -f "$WORK/kept$odd/FixtureWrong-out.ppm" ] || fail "the reproduce line wrote no picture where it said"
}

"case_$CASE"
if [ "$FAILURES" != 0 ]; then
    echo "$FAILURES check(s) failed in $CASE"
    exit 1
fi
echo "passed: $CASE"
