#!/usr/bin/env bash
# The load run: orvel-bots walking the demo race against one orvel-server pinned to two cores, and
# the same bots against a bare echo server of the same framing (load_helper echo) on the same cores,
# in one run. Bots connect, log in and join, are held idle (memory per idle player), then walk,
# streaming positions and timing a UserProfile answer per bot each probe period.
#   bench/tools/run_load.sh [PLAYERS]        (make bench-load PLAYERS=N)
# Settings from the environment: RATE (positions/s per bot, 4), PROBE (s between probes, 1),
# SECONDS_MEASURED (the measured window, 20), SERVER_CORES (0,1), BOT_CORES (2-10), BIN (build/bin),
# BOT_PROCS (9, bot programs sharing the players), TARGETS ("echo server": which runs, in order),
# JOINING (8: each bot program lets at most this many bots be on their way in at once, so the
# logins, each an argon2id check, come as fast as the server checks them and none waits past its
# time-out), SETUP_CORES (0-7) and SETUP_WORKERS (8): while the bots log in and join, the server may
# use these cores and hashing threads; it is pinned back to SERVER_CORES before anything is measured.
# PERF=PREFIX records a profile of each target over its measured window to PREFIX-NAME.data;
# SERVER_ARGS adds options to orvel-server; KEEP=1 keeps the run's folder. A closed-loop run (each bot
# sends its next probe once the last is answered): RATE=0 PROBE=0.001.
set -euo pipefail
N=${1:-${PLAYERS:-1000}}
RATE=${RATE:-4}
PROBE=${PROBE:-1}
WINDOW=${SECONDS_MEASURED:-20}
SERVER_CORES=${SERVER_CORES:-0,1}
BOT_CORES=${BOT_CORES:-2-10}
SETUP_CORES=${SETUP_CORES:-0-7}
BOT_PROCS=${BOT_PROCS:-9}
TARGETS=${TARGETS:-echo server}
JOINING=${JOINING:-8}
BIN=${BIN:-build/bin}
SRC=${SRC:-$(cd "$(dirname "$0")/../.." && pwd)}
for p in orvel-server orvel-bots load_helper; do
  [ -x "$BIN/$p" ] || { echo "run_load: $BIN/$p missing (make build)" >&2; exit 2; }
done
command -v taskset >/dev/null || { echo "run_load: taskset missing (util-linux)" >&2; exit 2; }
ulimit -n $((N + 4096)) 2>/dev/null || { echo "run_load: cannot raise the open-file limit to $((N + 4096)) (ulimit -Hn: $(ulimit -Hn))" >&2; exit 2; }
dir=$(mktemp -d /tmp/orvel-load.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; if [ -n "${KEEP:-}" ]; then echo "run_load: files kept in $dir" >&2; else rm -rf "$dir"; fi; }
trap cleanup EXIT
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
TCK=$(getconf CLK_TCK)
echo "password-of-the-load-bots" > "$dir/bot.password"

# The p-th percentile (0..100) of the numbers on standard input, one a line.
percentile() { sort -n | awk -v p="$1" '{v[NR] = $1} END {if (!NR) {print "?"; exit} r = int(p / 100 * NR + 0.999999); if (r < 1) r = 1; if (r > NR) r = NR; printf "%.2f", v[r]}'; }

# run NAME PID PORT [JOINING]: the bots against the process PID listening on PORT, each bot program
# letting at most JOINING bots log in and join at once (no limit when empty); prints the result lines.
# The bots run as BOT_PROCS programs (one loop each), so their own loop does not dominate the answers.
run() {
  local name=$1 target=$2 p=$3 joining=()
  [ -z "${4:-}" ] || joining=(--max-joining "$4")
  local rss0; rss0=$(rss_kb "$target")
  local bots=() k count
  for k in $(seq 0 $((BOT_PROCS - 1))); do
    count=$((N / BOT_PROCS + (k < N % BOT_PROCS ? 1 : 0)))
    [ "$count" -gt 0 ] || continue
    taskset -c "$BOT_CORES" "$BIN/orvel-bots" --host "127.0.0.1:$p" --count "$count" --account bots@example.org \
      --password-file "$dir/bot.password" --race 1 --launch-period 0.0002 "${joining[@]}" --position-rate "$RATE" \
      --probe-period "$PROBE" --tick-ms 1 --hold --probe-log "$dir/probes-$name-$k.txt" \
      > "$dir/bots-$name-$k.log" 2> "$dir/bots-$name-$k.err" &
    bots+=($!); pids+=($!)
  done
  joined() { local j=0 f v; for f in "$dir"/bots-"$name"-*.log; do v=$(tail -n 1 "$f" 2>/dev/null | sed -n 's/.* joined \([0-9]*\) .*/\1/p'); j=$((j + ${v:-0})); done; echo $j; }
  local waited=0
  until [ "$(joined)" -ge "$N" ]; do
    sleep 1; waited=$((waited + 1))
    [ $((waited % 10)) -ne 0 ] || echo "        $name: $(joined) of $N joined after $waited s" >&2
    if [ $waited -gt $((120 + N / 5)) ]; then
      echo "run_load: $name: $(joined) of $N bots joined" >&2; cat "$dir"/bots-"$name"-*.err | head -n 5 >&2; exit 1
    fi
  done
  local join_s=$waited
  taskset -a -p -c "$SERVER_CORES" "$target" > /dev/null
  sleep 2
  local rss_idle; rss_idle=$(rss_kb "$target")
  local c0 c1 t0 t1
  c0=$(cpu_ticks "$target"); t0=$(date +%s.%N)
  sleep 3
  c1=$(cpu_ticks "$target"); t1=$(date +%s.%N)
  local idle_cpu; idle_cpu=$(echo "($c1 - $c0) / $TCK / ($t1 - $t0) * 100" | bc -l)
  kill -USR1 "${bots[@]}"
  sleep 3 # every bot walking
  local f; declare -A lines_before
  for f in "$dir"/bots-"$name"-*.log; do lines_before[$f]=$(wc -l < "$f"); done
  c0=$(cpu_ticks "$target"); t0=$(date +%s.%N)
  if [ -n "${PERF:-}" ]; then # a profile of the target over the measured window
    perf record -q -g -F 499 --no-buildid-cache -p "$target" -o "$PERF-$name.data" -- sleep "$WINDOW" > /dev/null 2>&1 || sleep "$WINDOW"
  else
    sleep "$WINDOW"
  fi
  c1=$(cpu_ticks "$target"); t1=$(date +%s.%N)
  local rss_busy; rss_busy=$(rss_kb "$target")
  kill -INT "${bots[@]}"
  for k in "${bots[@]}"; do wait "$k" || true; done
  local cpu; cpu=$(echo "($c1 - $c0) / $TCK / ($t1 - $t0) * 100" | bc -l)
  local positions=0 probes=0 one
  for f in "$dir"/bots-"$name"-*.log; do
    one=$(tail -n +"$((lines_before[$f] + 1))" "$f" | grep -o 'positions/s [0-9]*' | awk '{s += $2; n++} END {print n ? s / n : 0}')
    positions=$(echo "$positions + $one" | bc -l)
    one=$(tail -n +"$((lines_before[$f] + 1))" "$f" | grep -o 'probes/s [0-9]*' | awk '{s += $2; n++} END {print n ? s / n : 0}')
    probes=$(echo "$probes + $one" | bc -l)
  done
  cat "$dir"/probes-"$name"-*.txt > "$dir/probes-$name.txt"
  local answered; answered=$(wc -l < "$dir/probes-$name.txt")
  local p50 p99 p999 pmax
  p50=$(percentile 50 < "$dir/probes-$name.txt"); p99=$(percentile 99 < "$dir/probes-$name.txt")
  p999=$(percentile 99.9 < "$dir/probes-$name.txt"); pmax=$(percentile 100 < "$dir/probes-$name.txt")
  local errors; errors=$(cat "$dir"/bots-"$name"-*.log | grep -o '^summary:.*errors [0-9]*$' | grep -o '[0-9]*$' | awk '{s += $1} END {print s + 0}')
  printf "%-7s players %6d  join %4d s  msgs/s %8.0f  probe p50 %7s ms  p99 %7s ms  p99.9 %7s ms  max %7s ms  cpu %6.1f %% (idle %5.1f %%)  mem/idle player %6.2f kB  mem/busy player %6.2f kB  errors %s\n" \
    "$name" "$N" "$join_s" "$(echo "$positions + $probes" | bc -l)" "$p50" "$p99" "$p999" "$pmax" "$cpu" "$idle_cpu" \
    "$(echo "($rss_idle - $rss0) / $N" | bc -l)" "$(echo "($rss_busy - $rss0) / $N" | bc -l)" "$errors"
  echo "        probes answered $answered ($probes/s in the window); positions/s $positions; server RSS $rss0 kB before, $rss_idle kB idle, $rss_busy kB busy"
  if cat "$dir"/bots-"$name"-*.err | grep -q .; then
    echo "        bot errors, most frequent:"
    cat "$dir"/bots-"$name"-*.err | sed -E 's/bot # [0-9]+/bot #N/' | sort | uniq -c | sort -rn | head -n 5 | sed 's/^/          /'
  fi
}

echo "== load run: $N bots in $BOT_PROCS programs at $RATE positions/s, a probe each $PROBE s, ${WINDOW} s measured; server cores $SERVER_CORES, bot cores $BOT_CORES"

# The echo baseline first: the same bots and frames, nothing behind them.
if [[ " $TARGETS " == *" echo "* ]]; then
eport=$(port)
taskset -c "$SERVER_CORES" "$BIN/load_helper" echo "$eport" 2 &
echo_pid=$!; pids+=("$echo_pid")
sleep 0.5
run echo "$echo_pid" "$eport"
kill "$echo_pid"; wait "$echo_pid" 2>/dev/null || true
fi
[[ " $TARGETS " == *" server "* ]] || exit 0

sport=$(port)
mkdir -p "$dir/outbox"
many=$((N + 100))
taskset -c "$SETUP_CORES" "$BIN/orvel-server" --workers "${SETUP_WORKERS:-8}" --listen "127.0.0.1:$sport" --db "$dir/load.db" --content "$SRC/content" \
  --mail-outbox "$dir/outbox" --max-connections "$many" --max-connections-per-address "$many" \
  --max-connections-without-login "$many" --max-jobs-per-address "$many" --max-logins-per-account "$many" ${SERVER_ARGS:-} \
  > "$dir/server.log" 2>&1 &
server_pid=$!; pids+=("$server_pid")
for _ in $(seq 100); do grep -q "listening" "$dir/server.log" 2>/dev/null && break; sleep 0.1; done
grep -q "listening" "$dir/server.log" || { echo "run_load: the server did not start:" >&2; tail -n 5 "$dir/server.log" >&2; exit 1; }
"$BIN/load_helper" sign-up "$sport" "$dir/outbox" bots@example.org password-of-the-load-bots
run server "$server_pid" "$sport" "$JOINING"
kill -INT "$server_pid"; wait "$server_pid" 2>/dev/null || true
