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

. "$top/bench/test_server.sh"
bench_make_work_dir transfer-bench
mkdir -p "$work/root" "$work/local"
user=bench
password=bench-pw
bench_start_server "$work/root" --user "$user" --password "$password"
host="127.0.0.1:$port"
url="ftp://127.0.0.1:$port"

head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/local/source.bin"
# Downloads fetch this one (a second name for the same file, no second copy).
ln "$work/local/source.bin" "$work/root/source.bin"
sync

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Timed from outside, the same way for both (process start and login
# included). Each file a transfer wrote is checked and then removed before
# the next transfer: left in place, hundreds of MiB of unwritten pages pile
# up per round, the kernel starts to hold back the server's writes, and
# whichever transfer comes later in a round is slowed by the ones before it.
# The rounds alternate between the two clients so that neither gets a
# quieter machine.
timed() {
  output=$1
  shift
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  cmp "$work/local/source.bin" "$output"
  rm -f "$output"
  elapsed "$t0" "$t1"
}
ours_put() { timed "$work/root/ours.bin" "$driver" put "$host" "$user" "$password" "$work/local/source.bin" ours.bin; }
ours_get() { timed "$work/local/ours-back.bin" "$driver" get "$host" "$user" "$password" "$work/local/ours-back.bin" source.bin; }
curl_put() { timed "$work/root/curl.bin" curl -sS --user "$user:$password" -T "$work/local/source.bin" "$url/curl.bin"; }
curl_get() { timed "$work/local/curl-back.bin" curl -sS --user "$user:$password" -o "$work/local/curl-back.bin" "$url/source.bin"; }
ours_put= ours_get= curl_put= curl_get=
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  if [ $((round % 2)) -eq 1 ]; then
    ours_put="$ours_put $(ours_put)"
    curl_put="$curl_put $(curl_put)"
    ours_get="$ours_get $(ours_get)"
    curl_get="$curl_get $(curl_get)"
  else
    curl_put="$curl_put $(curl_put)"
    ours_put="$ours_put $(ours_put)"
    curl_get="$curl_get $(curl_get)"
    ours_get="$ours_get $(ours_get)"
  fi
done

# The best time shows what each client can do; the median how it does on a
# machine that others use too.
best() { printf '%s\n' $1 | sort -n | head -n 1; }
median() { printf '%s\n' $1 | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
row() {
  ob=$(best "$2") cb=$(best "$3") om=$(median "$2") cm=$(median "$3")
  printf '%-10s %8.3f %8.3f %8.3f   %8.3f %8.3f %8.3f\n' "$1" "$ob" "$cb" "$(ratio "$ob" "$cb")" "$om" "$cm" "$(ratio "$om" "$cm")"
}
printf '%s MiB over loopback to the test server, %s rounds\n' "$mib" "$rounds"
printf '%-10s %8s %8s %8s   %8s %8s %8s\n' "" "best" "" "" "median" "" ""
printf '%-10s %8s %8s %8s   %8s %8s %8s\n' direction "ours(s)" "curl(s)" "ours/curl" "ours(s)" "curl(s)" "ours/curl"
row upload "$ours_put" "$curl_put"
row download "$ours_get" "$curl_get"
