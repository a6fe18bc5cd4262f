#!/usr/bin/env bash
# quarlex-monitor(1) and -h keep to each other: every option of the usage is
# an option of the page and the page has none the usage lacks; every example
# of the usage is one of the page's; and each example of the page runs against
# the virtual vehicle with exit status 0 and no warning or error (each watch is
# ended after 2 s with Ctrl-C, which keeps the status 0).
set -uo pipefail
tree=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
page="$root/packaging/man/quarlex-monitor.1"
source "$(dirname "$0")/monitor_env.sh"
monitor_env "$tree" man
readonly kStartLimitSeconds=60 kWatchSeconds=2

"${monitor[@]}" -h >"$dir/help.txt" || fail "-h: exit status $?"
# The usage's options: the first word of each line of its Options block.
sed -n '/^Options:$/,/^[^ ]/p' "$dir/help.txt" | sed -n 's/^  \(-[-A-Za-z]*\).*/\1/p' | sort >"$dir/help-options.txt"
# The page's options: the first word after each .TP of the OPTIONS section, unescaped.
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -n '/^\.TP/{n;s/^\.BI\{0,1\} \([^ ]*\).*/\1/p}' |
  sed -e 's/\\-/-/g' | sort >"$dir/page-options.txt"
[ "$(wc -l <"$dir/help-options.txt")" -ge 20 ] || fail "only $(wc -l <"$dir/help-options.txt") options read from -h"
missing=$(comm -23 "$dir/help-options.txt" "$dir/page-options.txt" | tr '\n' ' ')
extra=$(comm -13 "$dir/help-options.txt" "$dir/page-options.txt" | tr '\n' ' ')
[ -z "$missing" ] || fail "options of -h that quarlex-monitor(1) lacks: $missing"
[ -z "$extra" ] || fail "options of quarlex-monitor(1) that -h lacks: $extra"

# The page's examples: the lines of its EXAMPLES section's .nf blocks, unescaped.
sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$page" | sed -n '/^\.nf/,/^\.fi/{/quarlex/p}' |
  sed -e 's/\\-/-/g' >"$dir/page-examples.txt"
sed -n '/^Examples:$/,$p' "$dir/help.txt" | sed -n 's/^  [^ ]*quarlex-monitor /quarlex-monitor /p' >"$dir/help-examples.txt"
[ "$(wc -l <"$dir/help-examples.txt")" -ge 5 ] || fail "only $(wc -l <"$dir/help-examples.txt") examples read from -h"
while read -r example; do
  grep -qxF -- "$example" "$dir/page-examples.txt" || fail "the example of -h '$example' is not in quarlex-monitor(1)"
done <"$dir/help-examples.txt"

# Each example of the page, in the check's directory (the files it writes go there).
ran=0
while read -r -a words; do
  settings=()
  while [[ "${words[0]}" == *=* ]]; do
    settings+=("${words[0]}")
    words=("${words[@]:1}")
  done
  [ "${words[0]}" = quarlex-monitor ] || { fail "an example that is not quarlex-monitor: ${words[*]}"; continue; }
  (cd "$dir" && exec env "${settings[@]}" "${monitor[@]}" "${words[@]:1}" >"$dir/example.out" 2>"$dir/example.err") &
  pid=$!
  # A watch gets Ctrl-C once it has run a while; what ends sooner (-x) ends by itself.
  for ((i = 0; i < kStartLimitSeconds * 10; i++)); do
    kill -0 $pid 2>/dev/null || break
    grep -q '^watching the bus' "$dir/example.out" && break
    sleep 0.1
  done
  if kill -0 $pid 2>/dev/null; then
    sleep "$kWatchSeconds"
    kill -INT $pid 2>/dev/null
  fi
  wait $pid
  status=$?
  ran=$((ran + 1))
  [ $status -eq 0 ] || fail "the example '${settings[*]} ${words[*]}': exit status $status: $(tail -n 2 "$dir/example.err")"
  ! grep -q 'quarlex-monitor: ' "$dir/example.err" ||
    fail "the example '${settings[*]} ${words[*]}' reports: $(grep 'quarlex-monitor: ' "$dir/example.err" | head -n 2)"
done <"$dir/page-examples.txt"
echo "$ran examples of quarlex-monitor(1) ran"
[ "$ran" -ge 6 ] || fail "only $ran examples found in quarlex-monitor(1)"
finish
