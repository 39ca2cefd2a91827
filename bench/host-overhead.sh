#!/usr/bin/env bash
# Whether timing a candidate in a measuring process instead of in the tool's own process costs
# precision: alternate invocations of two builds of scaledown-cli on the same candidate library,
# each `bench CANDIDATE ScaleDownJVXPas10 --runs R --json`, and for each implementation the ratio
# of the medians over the invocations (second build over first) with a 95 % bootstrap interval
# (invocations resampled). Within 3 % of 1 is the bar; the spread of the invocations is the
# run-to-run noise it is measured against. The last line does the same for the candidate's paired
# ratio to ScaleDownJVXPas10 within each invocation, which a machine that slows down as a whole
# for a while moves far less than either time.
#
#   bench/host-overhead.sh FIRST_CLI SECOND_CLI LIBRARY CANDIDATE [INVOCATIONS] [ROUNDS] [CPU]
#
# FIRST_CLI is the build that times candidates in its own process (before hosts), SECOND_CLI the
# one that times them in a measuring process. CPU "-" (the default) leaves them unpinned.
#
# A measurement, not a test: nothing here passes or fails.
set -euo pipefail

first=$1
second=$2
library=$3
candidate=$4
invocations=${5:-12}
rounds=${6:-20}
cpu=${7:--}
options=(bench "$candidate" ScaleDownJVXPas10 --runs "$rounds" --baseline ScaleDownJVXPas10 --json)
[ "$cpu" != - ] && options+=(--pin "$cpu")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# "NAME MEDIAN_MS" and "NAME-min MIN_MS" for each implementation of a saved result (the fastest
# run is the least moved by a busy machine), then "paired-ratio RATIO".
medians() {
  tr -d '\n' <"$1" | grep -o '"name": "[^"]*"[^}]*"median_ms": [0-9.]*' |
    sed -E 's/"name": "([^"]*)".*"min_ms": ([0-9.]*).*"median_ms": ([0-9.]*)/\1 \3\n\1-min \2/'
  tr -d '\n' <"$1" | grep -o '"ratio": { *"median": [0-9.e+-]*' | sed -E 's/.*"median": /paired-ratio /'
}

for i in $(seq 1 "$invocations"); do
  for build in first second; do
    cli=${!build}
    XDG_DATA_HOME=/nonexistent "$cli" --candidate "$library" "${options[@]}" >"$out/$build-$i.json" 2>/dev/null
    medians "$out/$build-$i.json" | sed "s/^/$build /" >>"$out/medians"
  done
done

# Ratio of the medians over the invocations, and its interval from 2000 resamplings.
awk -v invocations="$invocations" '
  function median(values, count,   sorted, i, j, t) {
    for (i = 1; i <= count; i++) sorted[i] = values[i]
    for (i = 2; i <= count; i++)
      for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
    return count % 2 ? sorted[(count + 1) / 2] : (sorted[count / 2] + sorted[count / 2 + 1]) / 2
  }
  { n = ++count[$1 SUBSEP $2]; times[$1, $2, n] = $3; names[$2] = 1 }
  END {
    srand(7)
    printf "%-22s %12s %12s %8s   %s\n", "implementation", "first", "second", "ratio", "95 % interval"
    for (name in names) {
      nf = count["first" SUBSEP name]; ns = count["second" SUBSEP name]
      for (i = 1; i <= nf; i++) f[i] = times["first", name, i]
      for (i = 1; i <= ns; i++) s[i] = times["second", name, i]
      mf = median(f, nf); ms = median(s, ns)
      for (b = 1; b <= 2000; b++) {
        for (i = 1; i <= nf; i++) rf[i] = f[int(rand() * nf) + 1]
        for (i = 1; i <= ns; i++) rs[i] = s[int(rand() * ns) + 1]
        ratios[b] = median(rs, ns) / median(rf, nf)
      }
      # The 2.5th and 97.5th percentiles of the resampled ratios.
      for (i = 2; i <= 2000; i++)
        for (j = i; j > 1 && ratios[j - 1] > ratios[j]; j--) { t = ratios[j]; ratios[j] = ratios[j - 1]; ratios[j - 1] = t }
      printf "%-22s %12.3f %12.3f %8.4f   [%.4f, %.4f]   (%d and %d invocations)\n", name, mf, ms, ms / mf,
             ratios[50], ratios[1951], nf, ns
    }
  }' "$out/medians"
