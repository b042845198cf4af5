#!/usr/bin/env bash
# What a server's listings can make one run hold: peak memory (maximum
# resident set) of a whole run and the size of its logs, against the
# loopback test server answering with scripted listings:
#   (a) a root listing of about 60 MiB (1,000,000 short names, MLSD)
#   (b) a root listing of 96 MiB, beyond the 64 MiB bound of one listing
#   (c) a root listing of 1,200,000 names in the long form of LIST
# and, for comparison, (d) a plain site of 2000 files. Each run must end, the
# peak memory must stay under 100 MB, and the file list log must stay small
# (files beyond the inventory's record limit are not logged one by one).
#
# Build first:
#   cmake --preset default && cmake --build --preset default --target publish_driver ftp4w
#   bench/remote_scan/hostile_listings.sh [path/to/publish_driver]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
driver="${1:-$top/build/default/bin/publish_driver}"
[ -x "$driver" ] || { echo "publish_driver not found at $driver (build it first)" >&2; exit 1; }

. "$top/bench/test_server.sh"
bench_make_work_dir hostile-listings-bench
mkdir -p "$work/root/site" "$work/site" "$work/program"
echo home > "$work/site/index.html"

/usr/bin/python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
with open(os.path.join(work, "mlsd-60.txt"), "wb") as f:
    line = b"type=file;size=1;modify=20200101000000; %07d-%s\r\n"
    for i in range(1000000):
        f.write(line % (i, b"x" * 8))
with open(os.path.join(work, "mlsd-96.txt"), "wb") as f:
    chunk = b"".join(b"type=file;size=1;modify=20200101000000; n%09d\r\n" % i for i in range(10000))
    while f.tell() < 96 * 1024 * 1024:
        f.write(chunk)
with open(os.path.join(work, "list-1200k.txt"), "wb") as f:
    for i in range(1200000):
        f.write(b"-rw-r--r--   1 web  users  1 Jan 05  2020 f%07d\r\n" % i)
site = os.path.join(work, "plain")
for d in range(100):
    os.makedirs(os.path.join(site, "d%03d" % d), exist_ok=True)
    for n in range(20):
        with open(os.path.join(site, "d%03d" % d, "p%02d.html" % n), "w") as out:
            out.write("page")
PY

one_run() {  # label, local dir, server switches...
  local label=$1 local_dir=$2
  shift 2
  bench_start_server "$work/root" "$@"
  local status=0 t0 t1
  t0=$(date +%s.%N)
  ALL_LOGS=1 /usr/bin/time -f '%M' -o "$work/rss" "$driver" "127.0.0.1:$port" tester s3cret-pw \
    "$local_dir" /site "$work/program" || status=$?
  t1=$(date +%s.%N)
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  rm -f "$work/port"
  local rss_kb logs
  rss_kb=$(tail -1 "$work/rss")
  logs=$(du -cb "$work/program"/*.log "$work/program"/*.lst 2>/dev/null | tail -1 | cut -f1)
  printf '%-52s %6.1f s   peak %6.1f MB   logs %8.1f KB   exit %d\n' "$label" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$(awk -v k="$rss_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v b="$logs" 'BEGIN { print b / 1024 }')" "$status"
  if [ -s "$work/program/errors.log" ]; then printf '    errors.log: %s\n' "$(head -c 160 "$work/program/errors.log" | head -1)"; fi
  if [ "$rss_kb" -gt 102400 ]; then echo "peak memory over 100 MB" >&2; exit 1; fi
}

one_run "(a) MLSD root listing of 60 MiB, 1,000,000 names" "$work/site" --listing "MLSD:/site=$work/mlsd-60.txt"
one_run "(b) MLSD root listing of 96 MiB (beyond the bound)" "$work/site" --listing "MLSD:/site=$work/mlsd-96.txt"
one_run "(c) LIST root listing of 1,200,000 lines" "$work/site" --no-mlst --listing "LIST:/site=$work/list-1200k.txt"
rm -rf "$work/root/site"; mkdir -p "$work/root/site"
one_run "(d) plain site of 2000 files, first publish" "$work/plain"
one_run "(d) plain site of 2000 files, nothing changed" "$work/plain"
