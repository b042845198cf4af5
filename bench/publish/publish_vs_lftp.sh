#!/usr/bin/env bash
# Publishes generated sites to the loopback test server with the run engine
# (publish_driver) and with `lftp -e 'mirror -R --only-newer'`, in the same
# run, and prints each time and the ratio ours/lftp (goal: at most 1.0):
#   (a) first publish of 2000 files of 1-16 KB in 100 directories, with
#       uploads under a temporary name (SafeUpload, the default) and, as (a'),
#       directly under their names
#   (b) the same again with nothing changed (must send no STOR)
#   (c) the same after 20 files changed
#   (d) one 256 MiB file
#
# usage: bench/publish/publish_vs_lftp.sh [path/to/publish_driver] [big file MiB]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
driver="${1:-$top/build/default/bin/publish_driver}"
big_mib="${2:-256}"
[ -x "$driver" ] || { echo "publish_driver not found at $driver (build it first)" >&2; exit 1; }
command -v lftp >/dev/null || { echo "lftp is needed" >&2; exit 1; }

. "$top/bench/test_server.sh"
bench_make_work_dir publish-bench

mkdir -p "$work/root/ours" "$work/root/ours-direct" "$work/root/lftp" "$work/root/ours-big" "$work/root/lftp-big" "$work/program" "$work/big"

# The site: 100 directories of 20 files each, 1 to 16 KB, stamped two hours
# ago (an upload made now is then newer on the server).
/usr/bin/python3 - "$work/site" <<'PY'
import os, random, sys, time
root = sys.argv[1]
rnd = random.Random(1998)
old = time.time() - 7200
for d in range(100):
    path = os.path.join(root, "section%02d" % (d // 10), "dir%03d" % d)
    os.makedirs(path, exist_ok=True)
    for f in range(20):
        name = os.path.join(path, "page%02d.html" % f)
        with open(name, "wb") as out:
            out.write(rnd.randbytes(rnd.randint(1024, 16 * 1024)))
        os.utime(name, (old, old))
for dirpath, dirnames, filenames in os.walk(root):
    os.utime(dirpath, (old, old))
PY
head -c "$((big_mib * 1024 * 1024))" /dev/urandom > "$work/big/big.bin"
touch -d '2 hours ago' "$work/big/big.bin"

bench_start_server "$work/root"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

ours_time=""; lftp_time=""; stor_count=0
run_ours() {  # local dir, remote dir[, SafeUpload 0/1]
  local t0 t1 status=0
  t0=$(now)
  SAFE_UPLOAD="${3:-1}" "$driver" "127.0.0.1:$port" tester s3cret-pw "$1" "$2" "$work/program" || status=$?
  t1=$(now)
  if [ "$status" -ne 0 ]; then echo "our run logged errors:" >&2; cat "$work/program/errors.log" >&2; exit 1; fi
  ours_time=$(elapsed "$t0" "$t1")
  stor_count=$(grep -c '^STOR' "$work/program/ftpp21.log" || true)
}
run_lftp() {  # local dir, remote dir
  local t0 t1
  t0=$(now)
  lftp -u tester,s3cret-pw -p "$port" -e "set ftp:passive-mode on; set net:max-retries 1; mirror -R --only-newer --no-perms $1 /$2; bye" 127.0.0.1 >"$work/lftp.out" 2>&1
  t1=$(now)
  lftp_time=$(elapsed "$t0" "$t1")
}
report() {
  printf '%-44s ours %8.3f s   lftp %8.3f s   ours/lftp %s   (our STOR: %s)\n' "$1" "$ours_time" "$lftp_time" \
    "$(ratio "$ours_time" "$lftp_time")" "$stor_count"
}
same_tree() {
  diff -r "$1" "$2" >/dev/null || { echo "the server's tree differs from $1 ($2)" >&2; exit 1; }
}

run_ours "$work/site" ours; run_lftp "$work/site" lftp
same_tree "$work/site" "$work/root/ours"; same_tree "$work/site" "$work/root/lftp"
report "(a) first publish, 2000 files in 100 dirs"
run_ours "$work/site" ours-direct 0
same_tree "$work/site" "$work/root/ours-direct"
report "(a') the same, SafeUpload off"

run_ours "$work/site" ours; run_lftp "$work/site" lftp
report "(b) nothing changed"
[ "$stor_count" -eq 0 ] || { echo "a run with nothing changed sent $stor_count STOR" >&2; exit 1; }

/usr/bin/python3 - "$work/site" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(20):
    name = os.path.join(root, "section%02d" % (d * 5 // 10), "dir%03d" % (d * 5), "page07.html")
    with open(name, "ab") as out:
        out.write(b"changed\n")
PY
run_ours "$work/site" ours; run_lftp "$work/site" lftp
same_tree "$work/site" "$work/root/ours"; same_tree "$work/site" "$work/root/lftp"
report "(c) 20 files changed"
[ "$stor_count" -eq 20 ] || { echo "20 changed files gave $stor_count STOR" >&2; exit 1; }

run_ours "$work/big" ours-big; run_lftp "$work/big" lftp-big
cmp -s "$work/big/big.bin" "$work/root/ours-big/big.bin" || { echo "our big file differs" >&2; exit 1; }
cmp -s "$work/big/big.bin" "$work/root/lftp-big/big.bin" || { echo "lftp's big file differs" >&2; exit 1; }
report "(d) one ${big_mib} MiB file"
