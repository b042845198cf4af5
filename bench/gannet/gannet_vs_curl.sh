#!/usr/bin/env bash
# Downloads and uploads one 256 MiB file with Gannet, driven by a script
# through a pipe, and with curl, against the same loopback test server in the
# same run; prints both times and the ratio Gannet/curl (goal: at most 1.0).
#
# usage: bench/gannet/gannet_vs_curl.sh [path/to/gannet] [size in MiB] [rounds]
# Each transfer runs `rounds` times (default 3), alternating the two clients;
# the best time of each is reported, which keeps page-cache and scheduler
# noise out of the ratio.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
gannet="${1:-$top/build/default/bin/gannet}"
size_mib="${2:-256}"
rounds="${3:-3}"
[ -x "$gannet" ] || { echo "gannet not found at $gannet (build it first)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

. "$top/bench/test_server.sh"
bench_make_work_dir gannet-bench

mkdir -p "$work/root" "$work/gannet" "$work/curl"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/root/big.bin"
cp "$work/root/big.bin" "$work/gannet/up.bin"

bench_start_server "$work/root"
url="ftp://tester:s3cret-pw@127.0.0.1:$port"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

run_gannet() {
  (cd "$work/gannet" && printf '%s\n' "open 127.0.0.1:$port tester s3cret-pw" "$1" bye | "$gannet" >"$work/gannet.out" 2>&1)
}

best() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b < a) print b; else print a }'; }
g_down=""; g_up=""; c_down=""; c_up=""
for _ in $(seq 1 "$rounds"); do
  rm -f "$work/gannet/down.bin" "$work/root/up-gannet.bin" "$work/curl/down.bin" "$work/root/up-curl.bin"
  t0=$(now); run_gannet "get big.bin down.bin"; t1=$(now)
  t2=$(now); curl -s -o "$work/curl/down.bin" "$url/big.bin"; t3=$(now)
  t4=$(now); run_gannet "put up.bin up-gannet.bin"; t5=$(now)
  t6=$(now); curl -s -T "$work/gannet/up.bin" "$url/up-curl.bin"; t7=$(now)
  g_down=$(best "$g_down" "$(elapsed "$t0" "$t1")"); c_down=$(best "$c_down" "$(elapsed "$t2" "$t3")")
  g_up=$(best "$g_up" "$(elapsed "$t4" "$t5")"); c_up=$(best "$c_up" "$(elapsed "$t6" "$t7")")
done

for f in "$work/gannet/down.bin" "$work/root/up-gannet.bin" "$work/curl/down.bin" "$work/root/up-curl.bin"; do
  cmp -s "$f" "$work/root/big.bin" || { echo "transfer wrong: $f differs" >&2; cat "$work/gannet.out" >&2; exit 1; }
done

echo "file: ${size_mib} MiB over loopback (pyftpdlib test server), best of $rounds"
printf "%-10s %10s %10s %8s\n" "" "gannet s" "curl s" "ratio"
awk -v gd="$g_down" -v cd="$c_down" -v gu="$g_up" -v cu="$c_up" 'BEGIN {
  printf "%-10s %10.3f %10.3f %8.2f\n", "download", gd, cd, gd / cd
  printf "%-10s %10.3f %10.3f %8.2f\n", "upload", gu, cu, gu / cu
  printf "%-10s %10.3f %10.3f %8.2f\n", "total", gd + gu, cd + cu, (gd + gu) / (cd + cu)
}'
