#!/usr/bin/env bash
# How far the paired-ratio intervals of `bench --runs --processes` can be trusted on this machine:
# runs the same measurement in several separate invocations, then for each implementation's
# ratio to the baseline lists the intervals, whether they all overlap and whether their
# half-widths stay within 5 %, and compares consecutive invocations with `compare`, paired with
# the baseline (the same build each time, so any "faster" or "slower" there is the machine's
# doing).
#
#   bench/paired-intervals.sh [CLI] [CPU] [INVOCATIONS] [FOLDER]
#
# CPU "-" (the default) leaves the processes unpinned, as a user who gives no --pin runs them;
# a number adds --pin CPU. The results stay in FOLDER when one is given, for `compare` or a
# plot later.
#
# A measurement, not a test: nothing here passes or fails.
set -euo pipefail

cli=${1:-build/cli/scaledown-cli}
cpu=${2:--}
invocations=${3:-10}
names=(ScaleDownJVXPas1 ScaleDownJVXPas10 ScaleDownJVXPas9)
# Named, so that every invocation compares with the same one (by default the fastest median is
# the baseline, and two close implementations could trade places between invocations).
baseline=ScaleDownJVXPas10
options=(--runs 20 --processes 3 --baseline "$baseline")
[ "$cpu" != - ] && options+=(--pin "$cpu")
if [ -n "${4:-}" ]; then
  out=$4
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi

echo "$invocations invocations of: scaledown-cli bench ${names[*]} ${options[*]} --json"
for i in $(seq 1 "$invocations"); do
  "$cli" bench "${names[@]}" "${options[@]}" --json >"$out/run-$i.json"
done

# The ratio object of each implementation in the indented JSON: one key per line, "name" before
# "ratio", whose "between_process_share" comes last of the figures read here.
extract() {
  awk '
    $1 == "\"name\":" { gsub(/[",]/, "", $2); name = $2 }
    $1 == "\"high\":" { gsub(/,/, "", $2); high = $2 }
    $1 == "\"low\":" { gsub(/,/, "", $2); low = $2 }
    $1 == "\"median\":" { gsub(/,/, "", $2); median = $2 }
    $1 == "\"between_process_share\":" { gsub(/,/, "", $2); print name, median, low, high, $2 }
  ' "$1"
}

sed -n 's/^        "date_time": "\(.*\)",/\1/p' "$out/run-1.json" | head -1 | sed 's/^/first started /'
grep -h '"load_average"' "$out"/run-*.json | awk '{gsub(/,/,"",$2); s = s " " sprintf("%.2f", $2)} END {print "load average at each start:" s}'
for name in "${names[@]}"; do
  [ "$name" = "$baseline" ] && continue
  echo
  echo "$name / $baseline: median [95 % interval]  half-width %  between-process share"
  for i in $(seq 1 "$invocations"); do extract "$out/run-$i.json"; done | awk -v want="$name" '
    $1 == want {
      n++; low[n] = $3; high[n] = $4
      half = ($4 - $3) / 2 / $2 * 100
      printf "  %2d  %.4f [%.4f, %.4f]  %5.2f  %4.0f %%\n", n, $2, $3, $4, half, $5 * 100
      if (half > widest) widest = half
      if (n == 1 || $3 > maxLow) maxLow = $3
      if (n == 1 || $4 < minHigh) minHigh = $4
    }
    END {
      printf "  all %d intervals overlap: %s (largest low %.4f, smallest high %.4f)\n", n, (maxLow <= minHigh ? "yes" : "no"), maxLow, minHigh
      printf "  largest half-width: %.2f %% (%s 5 %%)\n", widest, (widest <= 5 ? "within" : "above")
    }'
done

echo
echo "compare of consecutive invocations (same build): paired change %, its interval, floor %, mark"
for i in $(seq 2 "$invocations"); do
  "$cli" compare "$out/run-$((i - 1)).json" "$out/run-$i.json" --format csv | awk -F, -v pair="$((i - 1))->$i" '
    NR > 1 && $NF != "baseline" {
      printf "  %-6s %-18s %+6.1f  [%+.1f, %+.1f]  %4.1f  %s\n", pair, $1, $13, $14, $15, $16, $NF
    }'
done | tee "$out/compares.txt"
awk '{ n++ } /no clear difference$/ { same++ } END { printf "  %d of %d say no clear difference\n", same, n }' "$out/compares.txt"
