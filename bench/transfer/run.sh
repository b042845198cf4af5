#!/bin/sh
# Uploads and downloads one file (256 MiB unless MIB is set) to the loopback
# test server, through our library and through curl, in the same run, and
# prints both times and the ratio ours/curl for each direction.
#   bench/transfer/run.sh     (MIB=64 ROUNDS=1 bench/transfer/run.sh for a quick look)
# Both clients log in afresh for each transfer; both are timed from outside,
# process start and login included.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build/bench-transfer"
mib=${MIB:-256}
rounds=${ROUNDS:-4}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target ftp4w_transfer_bench >/dev/null
driver="$build/bin/ftp4w_transfer_bench"

work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/root" "$work/local"
user=bench
password=bench-pw
/usr/bin/python3 "$top/tests/support/ftp_server.py" --root "$work/root" --user "$user" --password "$password" \
  --port-file "$work/port" >"$work/server.log" 2>&1 &
server_pid=$!
i=0
while [ ! -s "$work/port" ]; do
  i=$((i + 1))
  if [ "$i" -gt 300 ]; then echo "the server did not start" >&2; cat "$work/server.log" >&2; exit 1; fi
  sleep 0.05
done
port=$(cat "$work/port")
host="127.0.0.1:$port"
url="ftp://127.0.0.1:$port"

head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/local/source.bin"
sync

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Timed from outside, the same way for both (process start and login
# included). The rounds alternate between the two clients so that neither
# gets a quieter machine; the best time of each counts.
best() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b < a) print b; else print a }'; }
timed() {
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  elapsed "$t0" "$t1"
}
ours_put() { timed "$driver" put "$host" "$user" "$password" "$work/local/source.bin" ours.bin; }
ours_get() { timed "$driver" get "$host" "$user" "$password" "$work/local/ours-back.bin" ours.bin; }
curl_put() { timed curl -sS --user "$user:$password" -T "$work/local/source.bin" "$url/curl.bin"; }
curl_get() { timed curl -sS --user "$user:$password" -o "$work/local/curl-back.bin" "$url/curl.bin"; }
ours_put= ours_get= curl_put= curl_get=
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  # Whoever goes first in a direction meets the write-back of the file the
  # previous transfer wrote; the order changes every round.
  if [ $((round % 2)) -eq 1 ]; then
    ours_put=$(best "$ours_put" "$(ours_put)")
    curl_put=$(best "$curl_put" "$(curl_put)")
    ours_get=$(best "$ours_get" "$(ours_get)")
    curl_get=$(best "$curl_get" "$(curl_get)")
  else
    curl_put=$(best "$curl_put" "$(curl_put)")
    ours_put=$(best "$ours_put" "$(ours_put)")
    curl_get=$(best "$curl_get" "$(curl_get)")
    ours_get=$(best "$ours_get" "$(ours_get)")
  fi
  cmp "$work/local/source.bin" "$work/root/ours.bin"
  cmp "$work/local/source.bin" "$work/local/ours-back.bin"
  cmp "$work/local/source.bin" "$work/root/curl.bin"
  cmp "$work/local/source.bin" "$work/local/curl-back.bin"
done

printf '%s MiB over loopback to the test server, best of %s rounds\n' "$mib" "$rounds"
printf '%-10s %10s %10s %12s\n' direction "ours (s)" "curl (s)" "ours/curl"
printf '%-10s %10.3f %10.3f %12.3f\n' upload "$ours_put" "$curl_put" "$(ratio "$ours_put" "$curl_put")"
printf '%-10s %10.3f %10.3f %12.3f\n' download "$ours_get" "$curl_get" "$(ratio "$ours_get" "$curl_get")"
