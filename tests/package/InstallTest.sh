#!/usr/bin/env bash
# What `make install` gives a user, checked from a temporary prefix: every file in place, the
# candidate package found from the installed tree alone (moved after installing, so that any
# path written at build or install time shows), and the example candidate built from it through
# the CMake package and through pkg-config, then loaded by the installed scaledown-cli.
#
# Usage: InstallTest.sh CASE. The setup case "install" fills $WORK/prefix; the others read it.
# Settings come from the environment (see tests/package/CMakeLists.txt): BUILD_DIR, SOURCE_DIR,
# WORK, CMAKE, GENERATOR, MAKE_PROGRAM, C_COMPILER, VERSION, BINDIR, DATADIR, INCLUDEDIR.
set -u

readonly CASE=$1
readonly PREFIX=$WORK/prefix
readonly EXAMPLES=$PREFIX/$DATADIR/scaledown-benchmark/examples
readonly PACKAGE_DIR=$PREFIX/$DATADIR/cmake/ScaleDownCandidate
readonly PKGCONFIG_DIR=$PREFIX/$DATADIR/pkgconfig

FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}

# run LOG COMMAND...: runs COMMAND with its output in LOG, shown when it fails.
run() {
    local log=$1 status=0
    shift
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        fail "$* (exit status $status):"
        cat "$log"
        return 1
    fi
}

# expect_validates LIBRARY [NAME]: the candidate NAME (by default the example's) loads in the
# installed tool and passes the four series against the reference.
expect_validates() {
    local library=$1 name=${2:-ScaleDownExampleBox} out rc
    out=$(XDG_DATA_HOME=$WORK/data-home "$PREFIX/$BINDIR/scaledown-cli" --candidate "$library" validate "$name" 2>&1)
    rc=$?
    [ "$rc" = 0 ] || fail "$library: validate exited $rc: $out"
    printf '%s\n' "$out" | grep -Eq "^$name"$'\t[0-9A-F]\tPassed$' ||
        fail "$library: validate printed '$out', not a Passed line for $name"
}

case $CASE in
install)
    # Installed elsewhere first and then moved: the package must not know where it was put.
    rm -rf "$WORK"
    mkdir -p "$WORK/data-home"
    run "$WORK/install.log" "$CMAKE" --install "$BUILD_DIR" --prefix "$WORK/staged" &&
        mv "$WORK/staged" "$PREFIX"
    ;;

files)
    for program in scaledown-benchmark scaledown-cli; do
        [ -x "$PREFIX/$BINDIR/$program" ] || fail "$BINDIR/$program is not installed"
    done
    # Both start from the prefix (neither needs a display for its help).
    for program in scaledown-benchmark scaledown-cli; do
        run "$WORK/$program-help.log" env -u DISPLAY -u WAYLAND_DISPLAY "$PREFIX/$BINDIR/$program" --help
    done
    for file in \
        "$DATADIR/applications/scaledown-benchmark.desktop" \
        "$DATADIR/icons/hicolor/64x64/apps/scaledown-benchmark.png" \
        "$DATADIR/scaledown-benchmark/examples/box_average.c" \
        "$DATADIR/scaledown-benchmark/examples/CMakeLists.txt" \
        "$DATADIR/cmake/ScaleDownCandidate/ScaleDownCandidateConfig.cmake" \
        "$DATADIR/cmake/ScaleDownCandidate/ScaleDownCandidateConfigVersion.cmake" \
        "$DATADIR/cmake/ScaleDownCandidate/ScaleDownCandidateTargets.cmake" \
        "$DATADIR/pkgconfig/scaledown-candidate.pc" \
        "$DATADIR/doc/scaledown-benchmark/exact-result.md"; do
        [ -f "$PREFIX/$file" ] || fail "$file is not installed"
    done
    # Every header of the interface, so that one added to include/ but not to its file set shows.
    headers=$(cd "$SOURCE_DIR/include" && find . -name '*.h' | sort)
    [ -n "$headers" ] || fail "no header found in $SOURCE_DIR/include"
    for header in $headers; do
        [ -f "$PREFIX/$INCLUDEDIR/$header" ] || fail "$INCLUDEDIR/${header#./} is not installed"
    done
    # The desktop entry starts the installed program and shows the installed icon.
    entry=$PREFIX/$DATADIR/applications/scaledown-benchmark.desktop
    grep -qx 'Exec=scaledown-benchmark' "$entry" || fail "the desktop entry does not start scaledown-benchmark"
    grep -qx 'Icon=scaledown-benchmark' "$entry" || fail "the desktop entry does not name the installed icon"
    ;;

relocatable)
    # Nothing a user builds against may point into this checkout, its build or where the tree
    # was installed before it moved.
    for path in "$BUILD_DIR" "$SOURCE_DIR" "$WORK/staged"; do
        if found=$(grep -rlF "$path" "$PACKAGE_DIR" "$PKGCONFIG_DIR" "$EXAMPLES"); then
            fail "these files name $path: $found"
        fi
    done
    ;;

pkg_config)
    # Only the installed file, whatever else this machine has.
    export PKG_CONFIG_LIBDIR=$PKGCONFIG_DIR
    unset PKG_CONFIG_PATH
    cflags=$(pkg-config --cflags scaledown-candidate) || fail "pkg-config does not find scaledown-candidate"
    include=${cflags#-I}
    include=${include%% *}
    [ "$(realpath -m "$include")" = "$(realpath "$PREFIX/$INCLUDEDIR")" ] ||
        fail "pkg-config --cflags gives '$cflags', not the installed $INCLUDEDIR"
    version=$(pkg-config --modversion scaledown-candidate)
    [ "$version" = "$VERSION" ] || fail "pkg-config --modversion gives '$version', not $VERSION"
    # The README's line, with the include folder from pkg-config. $cflags is split on purpose.
    mkdir -p "$WORK/pkg-config-build"
    # shellcheck disable=SC2086
    run "$WORK/pkg-config-build/cc.log" "$C_COMPILER" -O2 -shared -fPIC $cflags "$EXAMPLES/box_average.c" \
        -o "$WORK/pkg-config-build/box_average.so" &&
        expect_validates "$WORK/pkg-config-build/box_average.so"
    ;;

cmake_package)
    build=$WORK/cmake-build
    rm -rf "$build"
    run "$WORK/cmake-configure.log" "$CMAKE" -S "$EXAMPLES" -B "$build" -G "$GENERATOR" \
        -DCMAKE_MAKE_PROGRAM="$MAKE_PROGRAM" -DCMAKE_C_COMPILER="$C_COMPILER" -DCMAKE_PREFIX_PATH="$PREFIX" &&
        run "$WORK/cmake-build.log" "$CMAKE" --build "$build" || {
        echo "FAILED: $FAILURES"
        exit 1
    }
    # Found in the prefix, not in some other installation on this machine.
    found=$(sed -n 's/^ScaleDownCandidate_DIR:PATH=//p' "$build/CMakeCache.txt")
    [ "$(realpath -m "$found")" = "$(realpath "$PACKAGE_DIR")" ] ||
        fail "the example found the package in '$found', not in $PACKAGE_DIR"
    expect_validates "$build/box_average.so"
    ;;

readme)
    # The README's own candidate, mine.c, built by the README's CMake project from the prefix.
    project=$WORK/readme-project
    rm -rf "$project"
    mkdir -p "$project"
    readme_block() { awk -v fence="$1" '$0 == fence { inside = 1; next } inside && $0 == "```" { exit } inside' \
        "$SOURCE_DIR/README.md"; }
    readme_block '```c' >"$project/mine.c"
    readme_block '```cmake' >"$project/CMakeLists.txt"
    [ -s "$project/mine.c" ] && [ -s "$project/CMakeLists.txt" ] || {
        echo "FAIL: README.md lacks its C or its CMake example"
        exit 1
    }
    run "$project/configure.log" "$CMAKE" -S "$project" -B "$project/build" -G "$GENERATOR" \
        -DCMAKE_MAKE_PROGRAM="$MAKE_PROGRAM" -DCMAKE_C_COMPILER="$C_COMPILER" -DCMAKE_PREFIX_PATH="$PREFIX" &&
        run "$project/build.log" "$CMAKE" --build "$project/build" &&
        expect_validates "$project/build/mine.so" MyScaleDown
    ;;

exact_from_the_page)
    # A candidate written from the installed page and header alone, built against the installed
    # header only: the page is right when the four series and a default deep run both pass it.
    build=$WORK/exact-from-the-page
    mkdir -p "$build"
    run "$build/cc.log" "$C_COMPILER" -O2 -shared -fPIC -I"$PREFIX/$INCLUDEDIR" \
        "$SOURCE_DIR/tests/package/exact_from_the_page.c" -o "$build/exact.so" &&
        expect_validates "$build/exact.so" ExactFromThePage
    out=$(XDG_DATA_HOME=$WORK/data-home "$PREFIX/$BINDIR/scaledown-cli" --candidate "$build/exact.so" \
        validate ExactFromThePage --deep --seed 19 2>&1)
    rc=$?
    [ "$rc" = 0 ] || fail "the deep validation exited $rc: $out"
    printf '%s\n' "$out" | grep -q '^ExactFromThePage: Passed 2000 cases$' ||
        fail "the deep validation printed '$out', not a Passed line"
    ;;

package_version)
    # find_package with a version: the full version, its major and minor, or its major alone are
    # met, as is an older minor release; the next major version is refused.
    IFS=. read -r major minor _ <<<"$VERSION"
    probe=$WORK/version-probe
    mkdir -p "$probe"
    requests=("$VERSION|0" "$major.$minor|0" "$major|0" "$((major + 1))|1")
    [ "$minor" -gt 0 ] && requests+=("$major.$((minor - 1))|0")
    for request in "${requests[@]}"; do
        wanted=${request%|*}
        refused=${request#*|}
        cat >"$probe/CMakeLists.txt" <<PROBE
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
find_package(ScaleDownCandidate $wanted REQUIRED)
message(STATUS "ScaleDownCandidate \${ScaleDownCandidate_VERSION}")
PROBE
        rm -rf "$probe/build"
        "$CMAKE" -S "$probe" -B "$probe/build" -G "$GENERATOR" -DCMAKE_MAKE_PROGRAM="$MAKE_PROGRAM" \
            -DCMAKE_PREFIX_PATH="$PREFIX" >"$probe/log" 2>&1
        rc=$?
        if [ "$refused" = 1 ]; then
            [ "$rc" != 0 ] || fail "find_package(ScaleDownCandidate $wanted) accepted version $VERSION"
        elif [ "$rc" != 0 ]; then
            fail "find_package(ScaleDownCandidate $wanted) refused version $VERSION: $(cat "$probe/log")"
        else
            grep -q "ScaleDownCandidate $VERSION\$" "$probe/log" ||
                fail "find_package(ScaleDownCandidate $wanted) did not report version $VERSION"
        fi
    done
    ;;

*)
    echo "unknown case $CASE"
    exit 2
    ;;
esac

if [ "$FAILURES" != 0 ]; then
    echo "FAILED: $FAILURES"
    exit 1
fi
