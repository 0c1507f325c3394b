#!/usr/bin/env bash
# A seeded storm of X input on the built program under a private Xvfb, with a watchdog.
# Not part of the test run: start it by hand.
#
#   scripts/monkey.sh [--seed N] [--minutes M] [--rate EVENTS_PER_SECOND] [--rss-mb LIMIT]
#                     [--binary PATH] [--out DIR] [--document FILE] [--ping-limit-ms MS]
#
# Fails (status 1) on a crash, on a ping left unanswered over 2 s (the main thread's stack is
# dumped with gdb then, a few times a run at most: each dump stops the program for seconds) or
# on a resident set above the limit. The last lines give the figures: events sent, crashes,
# the longest frame gap, the longest wait for a ping, resident set at start, after 5 minutes
# and at the end.
#
# The input (scripts/monkey_input.c) goes in through XTEST at a steady rate from a sender of its
# own, which never waits for the program. The ping watchdog (scripts/monkey_ping.c) pings the
# window as a window manager does, one ping at a time; pings that wait longer than the limit
# (250 ms) are logged, and the summary gives the longest wait overall and after the first
# minute. Both are built here with cc against Xlib and libXtst.
#
# With --document the program is started (and started again) with a copy of that document open
# (the storm saves into it: the given file stays as it is); the storm and its clock (the first
# minute) start once the program has opened it.
set -u

seed=1
minutes=10
rate=20
rss_limit_mb=3000
binary=""
out=""
document=""
ping_limit_ms=250
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --rss-mb) rss_limit_mb="$2"; shift 2 ;;
    --binary) binary="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --document) document="$2"; shift 2 ;;
    --ping-limit-ms) ping_limit_ms="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")/.." && pwd)"
[ -n "$binary" ] || binary="$here/build/release/launcher/orvel"
[ -x "$binary" ] || { echo "no program at $binary (build the orvel target)" >&2; exit 2; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work="$(mktemp -d /tmp/orvel-monkey-XXXXXX)"
[ -n "$out" ] || out="$work"
mkdir -p "$out" "$work/home" "$work/bin"
if [ -n "$document" ]; then
  [ -f "$document" ] || { echo "no document at $document" >&2; exit 2; }
  cp "$document" "$work/" || exit 2
  document="$work/$(basename "$document")"
fi
log="$out/monkey-seed$seed.log"
: > "$log"

# File dialogs answer "cancel" after a moment, as a user who changed their mind.
cat > "$work/bin/zenity" <<'EOF'
#!/bin/sh
sleep 0.5
exit 1
EOF
chmod +x "$work/bin/zenity"

# The server takes a free display itself and says which (another storm or test started at the
# same moment gets another one).
Xvfb -displayfd 3 -screen 0 2000x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
display_number=""
for _ in $(seq 100); do
  read -r display_number 2>/dev/null < "$work/display"
  [ -n "$display_number" ] && break
  sleep 0.1
done
[ -n "$display_number" ] || { echo "Xvfb reported no display" >&2; kill "$xvfb_pid" 2>/dev/null; exit 2; }
export DISPLAY=":$display_number"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

command -v cc >/dev/null || { echo "cc is needed" >&2; exit 2; }
ping_tool="$work/bin/monkey_ping"
input_tool="$work/bin/monkey_input"
cc -O2 -o "$ping_tool" "$here/scripts/monkey_ping.c" -lX11 &&
  cc -O2 -o "$input_tool" "$here/scripts/monkey_input.c" -lX11 -l:libXtst.so.6 ||
  { echo "the ping and input tools did not build (Xlib and libXtst are needed)" >&2; exit 2; }
# Every event sent, one a line: "<time> <what>".
events_log="$out/events-seed$seed.txt"
: > "$events_log"
# The send time (ms since the epoch) of the ping now out, or 0.
outstanding="$work/outstanding"
pings="$out/pings-seed$seed.txt"
: > "$pings"
# When gdb held the program stopped ("<start ms> <end ms>", wall clock as the pings): a ping
# is not charged for the time the watchdog's own dumps stopped the program.
stops="$out/gdb-stops-seed$seed.txt"
: > "$stops"
ping_pid=""
input_pid=""
starts=0
stop_pings() {
  if [ -n "$input_pid" ]; then
    kill "$input_pid" 2>/dev/null
    wait "$input_pid" 2>/dev/null
    input_pid=""
  fi
  [ -n "$ping_pid" ] || return 0
  kill "$ping_pid" 2>/dev/null
  wait "$ping_pid" 2>/dev/null
  ping_pid=""
}

heartbeat="$work/heartbeat"
program_log="$out/program-seed$seed.log"
start_program() {
  rm -f "$heartbeat"
  stop_pings
  HOME="$work/home" PATH="$work/bin:$PATH" SDL_VIDEODRIVER=x11 ORVEL_HEARTBEAT="$heartbeat" \
    "$binary" ${document:+"$document"} >>"$program_log" 2>&1 &
  program_pid=$!
  window=""
  for _ in $(seq 600); do
    window=$(xdotool search --name '^Orvel' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  echo 0 > "$outstanding"
  if [ -n "$window" ]; then
    "$ping_tool" "$window" 100 "$pings" "$outstanding" &
    ping_pid=$!
  fi
}
start_input() {
  # Started again with the program, the storm goes on with other events than the first time.
  "$input_tool" "$window" $((seed + 1000 * starts)) "$rate" "$events_log" &
  input_pid=$!
  starts=$((starts + 1))
}

cleanup() {
  stop_pings
  # A program that asks about unsaved changes does not end on SIGTERM: it is killed after a moment.
  if [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null; then
    for _ in $(seq 20); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$program_pid" 2>/dev/null
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  [ "$out" = "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
beats() { local n=0; read -r n 2>/dev/null < "$heartbeat"; echo "${n:-0}"; }
now_ms() { date +%s%3N; }
events_sent() { wc -l < "$events_log"; }
recent_events() { tail -n 10 "$events_log" | sed 's/^/  /' >> "$log"; }
# Since when the ping now out waits (ms since the epoch), 0 while none is out.
ping_out_since() { local n=0; read -r n 2>/dev/null < "$outstanding"; echo $((10#${n:-0})); }
# The main thread's stack, and how long gdb kept the program stopped (in stopped_ms).
dump_main_thread() {
  local before
  before=$(now_ms)
  DEBUGINFOD_URLS= gdb -nx -batch "${gdb_setup[@]}" -p "$program_pid" -ex "thread 1" -ex "bt 40" 2>/dev/null \
    | grep '^#' >> "$log"
  local after
  after=$(now_ms)
  stopped_ms=$(( after - before ))
  echo "$before $after" >> "$stops"
}

# gdb reads the program's debug information once, into an index it keeps, so that a later dump
# stops the program for seconds rather than a minute.
gdb_setup=(-iex "set index-cache directory ${TMPDIR:-/tmp}/orvel-monkey-gdb-index" -iex "set index-cache enabled on"
           -iex "set debuginfod enabled off")
if command -v gdb >/dev/null; then
  DEBUGINFOD_URLS= gdb -nx -batch "${gdb_setup[@]}" "$binary" >/dev/null 2>&1
else
  echo "gdb is missing: long frames are reported without the main thread's stack" | tee -a "$log"
fi

# With a document, the storm (and its clock) starts once the program has read it ("  Read +
# deserialize: " in its log) and finished the frames that put it on screen (two more passes of
# its loop), at most two minutes after the window showed; without one, 5 s after the window.
wait_for_opening() {
  local from=$1 shown opened waited beats_then
  shown=$(now_ms)
  while [ $(( $(now_ms) - shown )) -lt 120000 ] && kill -0 "$program_pid" 2>/dev/null; do
    opened=$(tail -c +$((from + 1)) "$program_log" 2>/dev/null | grep -c '^  Read + deserialize: ')
    [ "$opened" -gt 0 ] && break
    sleep 0.1
  done
  beats_then=$(beats)
  while [ $(( $(now_ms) - shown )) -lt 120000 ] && kill -0 "$program_pid" 2>/dev/null; do
    [ $(( 10#$(beats) - 10#$beats_then )) -ge 2 ] && break
    sleep 0.05
  done
  waited=$(( $(now_ms) - shown ))
  echo "$(date +%T) the document opened ${waited} ms after the window showed" | tee -a "$log"
}

log_size_at_start=$(stat -c %s "$program_log" 2>/dev/null || echo 0)
start_program
[ -n "${window:-}" ] || { echo "the program showed no window" | tee -a "$log"; exit 1; }
if [ -n "$document" ]; then
  wait_for_opening "$log_size_at_start"
else
  sleep 5
fi
rss_start=$(rss_kb "$program_pid")
rss_5min=""
storm_start_ms=$(now_ms)
start_input

crashes=0
longest_gap_ms=0
quits=0
rss_over=0
dumps=0
max_dumps=3
dumped_ping=0
reported_ping=0
last_beats=$(beats)
last_change=$(now_ms)
rss_peak=$rss_start
failed=0
end=$(( $(date +%s) + minutes * 60 ))

# The loop only watches: the input has its own sender.
while [ "$(date +%s)" -lt "$end" ]; do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    wait "$program_pid"
    status=$?
    stop_pings
    # Random clicks may reach a Quit command: a clean end is started again, not failed.
    if [ "$status" -eq 0 ]; then
      echo "$(date +%T) program quit after $(events_sent) events" | tee -a "$log"
      quits=$((quits + 1))
    else
      echo "$(date +%T) program ended with status $status after $(events_sent) events; last events:" | tee -a "$log"
      recent_events
      crashes=$((crashes + 1))
      failed=1
    fi
    start_program
    [ -n "${window:-}" ] || { echo "the program showed no window again" | tee -a "$log"; break; }
    start_input
    last_beats=$(beats)
    last_change=$(now_ms)
    continue
  fi
  t=$(now_ms)
  # Frame gaps, for the figures only: a window that waits for input draws nothing and is fine.
  current=$(beats)
  if [ "$current" != "$last_beats" ]; then
    last_beats=$current
    last_change=$t
  else
    gap=$((t - last_change))
    [ "$gap" -gt "$longest_gap_ms" ] && longest_gap_ms=$gap
  fi
  # The watchdog: a ping unanswered for over 2 s is a frozen window.
  since=$(ping_out_since)
  if [ "$since" -gt 0 ] && [ $((t - since)) -gt 2000 ]; then
    if [ "$reported_ping" -ne "$since" ]; then
      reported_ping=$since
      failed=1
      echo "$(date +%T) a ping waits over 2 s at event $(events_sent); last events:" | tee -a "$log"
      recent_events
    fi
    if [ "$dumped_ping" -ne "$since" ] && [ "$dumps" -lt "$max_dumps" ] && command -v gdb >/dev/null; then
      dumped_ping=$since
      dumps=$((dumps + 1))
      echo "$(date +%T) main thread after the ping waited $((t - since)) ms:" >> "$log"
      dump_main_thread
      last_change=$((last_change + stopped_ms))
    fi
  fi
  rss=$(rss_kb "$program_pid")
  [ "$rss" -gt "$rss_peak" ] && rss_peak=$rss
  [ -z "$rss_5min" ] && [ "$t" -ge $((storm_start_ms + 300000)) ] && rss_5min=$rss
  if [ $((rss / 1024)) -gt "$rss_limit_mb" ] && [ "$rss_over" -eq 0 ]; then
    rss_over=1
    echo "$(date +%T) resident set ${rss} kB above ${rss_limit_mb} MB" | tee -a "$log"
    failed=1
  fi
  sleep 0.2
done

rss_end=$(rss_kb "$program_pid")
stop_pings
# Each ping's wait less the time gdb held the program stopped during it ("<answer ms> <wait>
# [unanswered]" in, "<answer ms> <wait> <charged wait> [unanswered]" out).
charged="$out/pings-charged-seed$seed.txt"
awk 'FILENAME == ARGV[1] { n++; s[n] = $1; e[n] = $2; next }
     { from = $1 - $2; off = 0
       for (i = 1; i <= n; i++) { a = s[i] > from ? s[i] : from; b = e[i] < $1 ? e[i] : $1; if (b > a) off += b - a }
       print $1, $2, $2 - off, $3 }' "$stops" "$pings" > "$charged"
# Pings over the limit, then the longest waits (an unanswered one counts as far as it got).
awk -v limit="$ping_limit_ms" '$2 > limit { print strftime("%T", $1 / 1000) " ping waited " $2 " ms" ($2 == $3 ? "" : " (" $3 " ms less the gdb stops)") ($4 == "" ? "" : " (unanswered)") }' \
  "$charged" >> "$log"
longest_ping=$(awk 'BEGIN { m = 0 } $2 > m { m = $2 } END { print m }' "$charged")
longest_ping_later=$(awk -v from=$((storm_start_ms + 60000)) 'BEGIN { m = 0 } $1 >= from && $2 > m { m = $2 } END { print m }' "$charged")
charged_ping=$(awk 'BEGIN { m = 0 } $3 > m { m = $3 } END { print m }' "$charged")
charged_ping_later=$(awk -v from=$((storm_start_ms + 60000)) 'BEGIN { m = 0 } $1 >= from && $3 > m { m = $3 } END { print m }' "$charged")
ping_count=$(wc -l < "$pings")
over_limit=$(awk -v limit="$ping_limit_ms" '$2 > limit { n++ } END { print n + 0 }' "$pings")
# Where the resident set lies at the end: the largest mappings.
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 } /^Rss:/ { rss[name == "" ? "[anonymous]" : name] += $2 }
     END { for (n in rss) printf "%10d kB %s\n", rss[n], n }' "/proc/$program_pid/smaps" 2>/dev/null \
  | sort -rn | head -n 15 > "$out/memory-seed$seed.txt"
# The allocator's own account (in use against held from the system) goes to the program's log.
command -v gdb >/dev/null && DEBUGINFOD_URLS= gdb -nx -batch "${gdb_setup[@]}" -p "$program_pid" \
  -ex "call (void) malloc_stats()" >/dev/null 2>&1
{
  echo "seed $seed: $minutes min, $(events_sent) events, crashes $crashes, quits $quits, longest frame gap ${longest_gap_ms} ms"
  echo "pings: $ping_count, over ${ping_limit_ms} ms: $over_limit, longest wait ${longest_ping} ms, after the first minute ${longest_ping_later} ms"
  echo "less the gdb stops ($(wc -l < "$stops") dumps): longest wait ${charged_ping} ms, after the first minute ${charged_ping_later} ms"
  echo "resident set: start $((rss_start / 1024)) MB, 5 min $(( ${rss_5min:-0} / 1024)) MB, peak $((rss_peak / 1024)) MB, end $((rss_end / 1024)) MB"
} | tee -a "$log"
exit $failed
