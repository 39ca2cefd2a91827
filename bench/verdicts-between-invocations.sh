#!/usr/bin/env bash
# How the verdicts of `compare` hold between invocations on the machine at hand:
#   - same build: N saved results of one build, every pair compared; a mark is a false one;
#   - a known slowdown: a fixture candidate doing 110 % and 200 % of the work of its plain build,
#     each invocation compared with one of the plain build (--rename pairs the two names);
#   - one process: results of plain `bench --runs 20`, every pair compared (no mark may come);
#   - noise: the noisy flag of pinned single-process runs of 20 rounds, and how often the runs
#     fell into two speeds.
#
#   bench/verdicts-between-invocations.sh [BUILD] [CPU] [FOLDER]
#
# BUILD is the build folder (default build), CPU a processor to pin to or "-" for none (default
# 7), FOLDER keeps the saved results (default: a temporary folder). Timing options come from
# OPTIONS (default "--runs 20 --processes 3"); N from SAME (8) and SLOWED (10). With MEASURE=0
# the results already in FOLDER are compared again without measuring.
#
# A measurement, not a test: nothing here passes or fails.
set -euo pipefail

build=${1:-build}
cpu=${2:-7}
cli=$build/cli/scaledown-cli
fixtures=$build/tests/candidates/fixtures
read -r -a options <<<"${OPTIONS:---runs 20 --processes 3}"
same=${SAME:-8}
slowed=${SLOWED:-10}
[ "$cpu" != - ] && options+=(--pin "$cpu")
if [ -n "${3:-}" ]; then
  out=$3
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
candidates=(--candidate "$fixtures/work_100.so" --candidate "$fixtures/work_110.so" --candidate "$fixtures/work_200.so")

# The marks of a compare in CSV: one verdict per implementation that is not the baseline.
marks() {
  "$cli" "${candidates[@]}" compare "$@" --format csv | tr -d '\r' | awk -F, 'NR > 1 { print $NF }' | grep -v '^baseline$'
}

echo "options: ${options[*]}"
echo "same build: $same invocations of bench ScaleDownJVXPas10 ScaleDownJVXPas9 ScaleDownJVXPas1"
measure=${MEASURE:-1}
for i in $(seq 1 "$same"); do
  [ "$measure" = 1 ] || break
  "$cli" bench ScaleDownJVXPas10 ScaleDownJVXPas9 ScaleDownJVXPas1 "${options[@]}" --json >"$out/same-$i.json"
done
pairs=0 falsePairs=0
for i in $(seq 1 "$same"); do
  for j in $(seq $((i + 1)) "$same"); do
    pairs=$((pairs + 1))
    if marks "$out/same-$i.json" "$out/same-$j.json" | grep -Eq '^(slower|faster)$'; then
      falsePairs=$((falsePairs + 1))
    fi
  done
done
echo "  pairs with a false mark: $falsePairs of $pairs"

echo "known slowdown: $slowed invocations each of FixtureWork100, FixtureWork110 and FixtureWork200 beside ScaleDownJVXPas10"
for i in $(seq 1 "$slowed"); do
  [ "$measure" = 1 ] || break
  for work in 100 110 200; do
    "$cli" "${candidates[@]}" bench "FixtureWork$work" ScaleDownJVXPas10 --baseline ScaleDownJVXPas10 \
      "${options[@]}" --no-validate --json >"$out/work$work-$i.json"
  done
done
for work in 110 200; do
  found=0 lines=""
  for i in $(seq 1 "$slowed"); do
    mark=$(marks "$out/work100-$i.json" "$out/work$work-$i.json" --rename "FixtureWork100=FixtureWork$work")
    [ "$mark" = slower ] && found=$((found + 1))
    change=$("$cli" "${candidates[@]}" compare "$out/work100-$i.json" "$out/work$work-$i.json" \
      --rename "FixtureWork100=FixtureWork$work" --format csv |
      awk -F, '$1 == "FixtureWork100" { printf "%+.1f [%+.1f, %+.1f], floor %.1f", $13, $14, $15, $16 }')
    lines+="    $i: $change $mark"$'\n'
  done
  echo "  $work % of the work marked slower in $found of $slowed compares"
  printf '%s' "$lines"
done

echo "one process: $same invocations of bench ScaleDownJVXPas10 ScaleDownJVXPas9 --runs 20"
single=()
[ "$cpu" != - ] && single+=(--pin "$cpu")
for i in $(seq 1 "$same"); do
  [ "$measure" = 1 ] || break
  "$cli" bench ScaleDownJVXPas10 ScaleDownJVXPas9 --runs 20 "${single[@]}" --json >"$out/single-$i.json"
done
pairs=0 marked=0
for i in $(seq 1 "$same"); do
  for j in $(seq $((i + 1)) "$same"); do
    pairs=$((pairs + 1))
    if marks "$out/single-$i.json" "$out/single-$j.json" | grep -Eq '^(slower|faster|no clear difference)$'; then
      marked=$((marked + 1))
    fi
  done
done
echo "  pairs with any mark: $marked of $pairs"

flags=$(cat "$out"/single-*.json | grep -c '"noisy": true' || true)
runs=$(cat "$out"/single-*.json | grep -c '"noisy": ' || true)
speeds=$(cat "$out"/single-*.json | grep -c '"of_processes": ' || true)
echo "noise in those single-process runs: noisy flag on for $flags of $runs implementations; two speeds named $speeds times"
cat "$out"/single-*.json | awk '/"iqr_percent"/ { gsub(/,/, "", $2); printf " %s", $2 } END { print "" }' | sed 's/^/  IQR % of each:/'
