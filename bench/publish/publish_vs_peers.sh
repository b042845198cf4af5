#!/usr/bin/env bash
# Publishes generated sites with Tarnwell (the real program, in the
# terminal) and with the tools a user would pick instead, against one server
# on loopback, in the same run on the same sites, and prints each time, the
# ratio to the peer and the goal next to it:
#   (a) first publish of 2000 files of 1-16 KB in 100 directories
#       (Connections=1 and 4; lftp mirror -R --parallel=1 and 4; sitecopy)
#   (b) the same again with nothing changed (must send no STOR), with
#       Connections=1 and 4
#   (c) 20 files edited in place, same size (must send exactly 20 STOR),
#       with Connections=1 and 4
#   (d) one 256 MiB file (also without the safe rename, against Gannet's put
#       of it; median of five rounds)
#   (e) first publish of 10000 files in 500 directories
#   (f) peak memory of a 16000-file first publish in the terminal
# It fails (exit 1) when a server's tree differs from the site or a run
# logged an error; goals that are missed are marked "MISSED" and give
# exit 3 once everything has been printed.
#
# usage: bench/publish/publish_vs_peers.sh [build bin dir] [big file MiB]
#   SERVER=vsftpd (default; needs root: it makes its own system user) or
#   SERVER=pyftpdlib (the project's test server)
# Build first: cmake --preset default && cmake --build --preset default
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
bin="${1:-$top/build/default/bin}"
big_mib="${2:-256}"
server="${SERVER:-vsftpd}"
tarnwell="$bin/tarnwell"
gannet="$bin/gannet"
[ -x "$tarnwell" ] && [ -x "$gannet" ] || { echo "tarnwell and gannet not found in $bin (build first)" >&2; exit 1; }

need_package() {  # command package
  command -v "$1" >/dev/null 2>&1 && return 0
  [ "$(id -u)" -eq 0 ] || { echo "$1 is needed (apt-get install $2)" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$2" >/dev/null
}
need_package lftp lftp
need_package sitecopy sitecopy
need_package ss iproute2

. "$top/bench/test_server.sh"
. "$top/bench/vsftpd_server.sh"
bench_make_work_dir publish-bench
chmod 755 "$work"
mkdir -p "$work/root" "$work/home" "$work/sitecopy-store"
chmod 700 "$work/home"
chmod 700 "$work/sitecopy-store"

if [ "$server" = vsftpd ]; then
  bench_start_vsftpd "$work/root"
  port=$vs_port user=$vs_user password=$vs_password
else
  user=tester password=s3cret-pw
  bench_start_server "$work/root" --user "$user" --password "$password"
fi
host="127.0.0.1:$port"
# Remote directories are made by root here and handed to the server's user.
remote_dir() {
  mkdir -p "$work/root/$1"
  if [ "$server" = vsftpd ]; then chown "$vs_user" "$work/root/$1"; fi
}

# Sites: DIRS directories of 20 files of 1 to 16 KB, stamped two hours ago
# (an upload made now is then newer on the server).
make_site() {  # path dirs
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, random, sys, time
root, dirs = sys.argv[1], int(sys.argv[2])
rnd = random.Random(1998)
old = time.time() - 7200
for d in range(dirs):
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
}
make_site "$work/site2000" 100
make_site "$work/site10000" 500
make_site "$work/site16000" 800
mkdir -p "$work/big"
head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$work/big/big.bin"
touch -d '2 hours ago' "$work/big/big.bin"

# Every timed run starts alike: no dirty pages left from what came before
# (the generated sites, the last tool's upload), whose write-back would
# otherwise fall into whichever run comes next, and the local files to send
# in the page cache, from which this machine drops cold pages between runs
# (the first reader would otherwise pay for the disk).
settle() {  # local dir or file
  sync
  find "$1" -type f -exec cat {} + >/dev/null
  # Nor a pile of connections in TIME-WAIT left by the runs before (every
  # upload leaves one on loopback for a minute): with tens of thousands of
  # them the kernel's port searches slowed the server and the clients of the
  # next run severalfold.
  local waited=0
  while [ "$(ss -Htan state time-wait | wc -l)" -gt 2000 ] && [ "$waited" -lt 70 ]; do
    sleep 1
    waited=$((waited + 1))
  done
}
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

tree_wrong=0
same_tree() {  # local remote-dir-under-root who
  if ! diff -r "$1" "$work/root/$2" >/dev/null; then
    echo "WRONG TREE: the server's $2 differs from $1 (written by $3):" >&2
    diff -rq "$1" "$work/root/$2" 2>&1 | head -n 5 >&2 || true
    tree_wrong=1
  fi
}

# Our runs: one profile per case, written with the program's own --edit.
profile_count=0
T() { "$tarnwell" --home "$work/home" "$@"; }
ours_time=""; stor_count=0
run_ours() {  # local remote connections [more profile keys]
  local name="case$profile_count" t0 t1 status=0
  profile_count=$((profile_count + 1))
  remote_dir "$2"
  T --edit "$name" "Host=$host" "User=$user" "LocalRoot=$1" "RemoteRoot=/$2" "Connections=$3" Security=none PauseAfter=0 \
    AllLogs=0 "${@:4}" >/dev/null
  echo "$password" | T --password "$name" >/dev/null
  settle "$1"
  t0=$(now)
  T --console "$name" >"$work/ours.out" 2>&1 </dev/null || status=$?
  t1=$(now)
  if [ "$status" -ne 0 ]; then
    echo "our run logged errors:" >&2
    cat "$work/home/errors.log" >&2
    tree_wrong=1
  fi
  ours_time=$(elapsed "$t0" "$t1")
  stor_count=$(grep -c '^STOR' "$work/home/ftpp21.log" || true)
  last_profile=$name
  last_local=$1
}
rerun_ours() {  # the profile of the last run_ours, again
  local t0 t1 status=0
  settle "$last_local"
  t0=$(now)
  T --console "$last_profile" >"$work/ours.out" 2>&1 </dev/null || status=$?
  t1=$(now)
  if [ "$status" -ne 0 ]; then echo "our run logged errors:" >&2; cat "$work/home/errors.log" >&2; tree_wrong=1; fi
  ours_time=$(elapsed "$t0" "$t1")
  stor_count=$(grep -c '^STOR' "$work/home/ftpp21.log" || true)
}
lftp_time=""
run_lftp() {  # local remote parallel
  local t0 t1
  remote_dir "$2"
  settle "$1"
  t0=$(now)
  lftp -u "$user,$password" -p "$port" -e "set ftp:passive-mode on; set net:max-retries 1; \
mirror -R --only-newer --no-perms --parallel=$3 $1 /$2; bye" 127.0.0.1 >"$work/lftp.out" 2>&1
  t1=$(now)
  lftp_time=$(elapsed "$t0" "$t1")
}
sitecopy_time=""
run_sitecopy() {  # local remote
  local t0 t1
  remote_dir "$2"
  cat >"$work/sitecopyrc" <<RC
site bench
  server 127.0.0.1
  port $port
  username $user
  password $password
  protocol ftp
  local $1
  remote /$2
RC
  chmod 600 "$work/sitecopyrc"
  sitecopy -r "$work/sitecopyrc" -p "$work/sitecopy-store" --initialize bench >/dev/null 2>&1
  settle "$1"
  t0=$(now)
  sitecopy -r "$work/sitecopyrc" -p "$work/sitecopy-store" --quiet --update bench >"$work/sitecopy.out" 2>&1 || true
  t1=$(now)
  sitecopy_time=$(elapsed "$t0" "$t1")
}
gannet_time=""
run_gannet_put() {  # local file, remote dir
  local t0 t1
  remote_dir "$2"
  settle "$1"
  t0=$(now)
  (cd "$(dirname "$1")" && printf '%s\n' "open $host $user $password" "put $(basename "$1") $2/$(basename "$1")" bye |
    "$gannet" >"$work/gannet.out" 2>&1)
  t1=$(now)
  gannet_time=$(elapsed "$t0" "$t1")
}

missed=0
rows=()
# A row: case, our time, peer, peer time, goal ratio (empty: none), extra text.
row() {
  local r verdict=""
  r=$(ratio "$2" "$4")
  if [ -n "$5" ]; then
    if awk -v r="$r" -v g="$5" 'BEGIN { exit !(r <= g) }'; then verdict="ok"; else verdict="MISSED"; missed=1; fi
  fi
  rows+=("$(printf '%-40s %8.3f s  %-22s %8.3f s  %6s  %-7s %-6s %s' "$1" "$2" "$3" "$4" "$r" "${5:+<= $5}" "$verdict" "${6:-}")")
}
check() {  # description, condition result (0 good)
  if [ "$2" -eq 0 ]; then rows+=("$(printf '%-40s %s' "$1" ok)"); else rows+=("$(printf '%-40s %s' "$1" MISSED)"); missed=1; fi
}

# (a) first publish of 2000 files
run_ours "$work/site2000" ours1 1; a1=$ours_time; same_tree "$work/site2000" ours1 "Connections=1"
one_connection_profile=$last_profile  # (b) and (c) run this profile again
run_ours "$work/site2000" ours4 4; a4=$ours_time; same_tree "$work/site2000" ours4 "Connections=4"
four_connection_profile=$last_profile  # (b) and (c) run it again too
run_lftp "$work/site2000" lftp1 1; l1=$lftp_time; same_tree "$work/site2000" lftp1 lftp
run_lftp "$work/site2000" lftp4 4; l4=$lftp_time; same_tree "$work/site2000" lftp4 "lftp --parallel=4"
run_sitecopy "$work/site2000" sitecopy; sc=$sitecopy_time; same_tree "$work/site2000" sitecopy sitecopy
row "(a) 2000 files, Connections=1" "$a1" "lftp --parallel=1" "$l1" 0.7
row "(a) 2000 files, Connections=1" "$a1" "sitecopy" "$sc" 1.0
row "(a) 2000 files, Connections=4" "$a4" "lftp --parallel=4" "$l4" 0.8
# For information (no goal): the same without safe uploads, which the
# profile has on by default.
run_ours "$work/site2000" ours1direct 1 SafeUpload=0; a1d=$ours_time
same_tree "$work/site2000" ours1direct "Connections=1, SafeUpload=0"
rm -rf "$work/root/ours1direct"
row "(a) 2000 files, Conn.=1, SafeUpload=0" "$a1d" "lftp --parallel=1" "$l1" ""

# (b) nothing changed (the Connections=1 copy and lftp's one-connection copy)
last_profile=$one_connection_profile
rerun_ours; b=$ours_time; bstor=$stor_count
run_lftp "$work/site2000" lftp1 1; lb=$lftp_time
row "(b) nothing changed" "$b" "lftp --parallel=1" "$lb" 0.5 "STOR: $bstor"
check "(b) no STOR when nothing changed" "$([ "$bstor" -eq 0 ]; echo $?)"
last_profile=$four_connection_profile
rerun_ours; b4=$ours_time; b4stor=$stor_count
run_lftp "$work/site2000" lftp4 4; lb4=$lftp_time
row "(b) nothing changed, Connections=4" "$b4" "lftp --parallel=1" "$lb" 0.5 "STOR: $b4stor"
row "(b) nothing changed, Connections=4" "$b4" "lftp --parallel=4" "$lb4" "" "STOR: $b4stor"
check "(b) no STOR when nothing changed, C=4" "$([ "$b4stor" -eq 0 ]; echo $?)"
last_profile=$one_connection_profile

# (c) 20 files edited in place, same size, stamped now
/usr/bin/python3 - "$work/site2000" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(20):
    name = os.path.join(root, "section%02d" % (d * 5 // 10), "dir%03d" % (d * 5), "page07.html")
    with open(name, "r+b") as f:
        first = f.read(1)
        f.seek(0)
        f.write(bytes([first[0] ^ 0xFF]))
PY
sleep 1  # the edits are a second newer than anything uploaded before
rerun_ours; c=$ours_time; cstor=$stor_count; same_tree "$work/site2000" ours1 "Connections=1"
run_lftp "$work/site2000" lftp1 1; lc=$lftp_time; same_tree "$work/site2000" lftp1 lftp
row "(c) 20 same-size edits" "$c" "lftp --parallel=1" "$lc" 0.5 "STOR: $cstor"
check "(c) exactly 20 STOR for 20 edits" "$([ "$cstor" -eq 20 ]; echo $?)"
last_profile=$four_connection_profile
rerun_ours; c4=$ours_time; c4stor=$stor_count; same_tree "$work/site2000" ours4 "Connections=4"
run_lftp "$work/site2000" lftp4 4; lc4=$lftp_time; same_tree "$work/site2000" lftp4 "lftp --parallel=4"
row "(c) 20 same-size edits, Connections=4" "$c4" "lftp --parallel=1" "$lc" 0.5 "STOR: $c4stor"
row "(c) 20 same-size edits, Connections=4" "$c4" "lftp --parallel=4" "$lc4" "" "STOR: $c4stor"
check "(c) exactly 20 STOR for 20 edits, C=4" "$([ "$c4stor" -eq 20 ]; echo $?)"

# (d) one big file, also as Gannet's put: five rounds, the tools taking
# turns (each round starts with another), and the median of each (a single
# upload of it varies by 10-20%)
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
ds=() dds=() lds=() gds=()
big_ours() {
  run_ours "$work/big" "big-ours$1" 1; ds+=("$ours_time")
  cmp -s "$work/big/big.bin" "$work/root/big-ours$1/big.bin" || { echo "WRONG TREE: our big file differs" >&2; tree_wrong=1; }
  rm -f "$work/root/big-ours$1/big.bin"
  # The same upload as Gannet's put makes it, without the rename.
  run_ours "$work/big" "big-direct$1" 1 SafeUpload=0; dds+=("$ours_time")
  cmp -s "$work/big/big.bin" "$work/root/big-direct$1/big.bin" || { echo "WRONG TREE: our big file differs" >&2; tree_wrong=1; }
  rm -f "$work/root/big-direct$1/big.bin"
}
big_lftp() {
  run_lftp "$work/big" "big-lftp$1" 1; lds+=("$lftp_time")
  cmp -s "$work/big/big.bin" "$work/root/big-lftp$1/big.bin" || { echo "WRONG TREE: lftp's big file differs" >&2; tree_wrong=1; }
  rm -f "$work/root/big-lftp$1/big.bin"
}
big_gannet() {
  run_gannet_put "$work/big/big.bin" "big-gannet$1"; gds+=("$gannet_time")
  cmp -s "$work/big/big.bin" "$work/root/big-gannet$1/big.bin" || { echo "WRONG TREE: Gannet's big file differs" >&2; tree_wrong=1; }
  rm -f "$work/root/big-gannet$1/big.bin"
}
# Each round starts with another tool.
for round in 1 2 3 4 5; do
  case $((round % 3)) in
    1) big_ours $round; big_lftp $round; big_gannet $round ;;
    2) big_lftp $round; big_gannet $round; big_ours $round ;;
    0) big_gannet $round; big_ours $round; big_lftp $round ;;
  esac
done
d=$(median "${ds[@]}") dd=$(median "${dds[@]}") ld=$(median "${lds[@]}") gd=$(median "${gds[@]}")
row "(d) one ${big_mib} MiB file" "$d" "lftp mirror" "$ld" 1.0
# The run's own cost around one transfer (the windowed program's pump once
# cost as much as the transfer itself): the same upload as Gannet's put.
row "(d) one ${big_mib} MiB file, SafeUpload=0" "$dd" "gannet put" "$gd" 1.1

# (e) 10000 files in 500 directories
run_ours "$work/site10000" ours10k1 1; e1=$ours_time; same_tree "$work/site10000" ours10k1 "Connections=1"
rm -rf "$work/root/ours10k1"
run_ours "$work/site10000" ours10k4 4; e4=$ours_time; same_tree "$work/site10000" ours10k4 "Connections=4"
rm -rf "$work/root/ours10k4"
run_lftp "$work/site10000" lftp10k4 4; le4=$lftp_time; same_tree "$work/site10000" lftp10k4 "lftp --parallel=4"
rm -rf "$work/root/lftp10k4"
row "(e) 10000 files, Connections=1" "$e1" "ours, 2000 files" "$a1" 5.5
row "(e) 10000 files, Connections=4" "$e4" "lftp --parallel=4" "$le4" 0.8

# (f) peak memory of a 16000-file first publish in the terminal
remote_dir ours16k
T --edit mem "Host=$host" "User=$user" "LocalRoot=$work/site16000" "RemoteRoot=/ours16k" Connections=1 Security=none PauseAfter=0 \
  AllLogs=0 >/dev/null
echo "$password" | T --password mem >/dev/null
settle "$work/site16000"
/usr/bin/time -f '%M' -o "$work/peak" "$tarnwell" --home "$work/home" --console mem >/dev/null 2>&1 </dev/null ||
  { echo "the 16000-file run logged errors" >&2; cat "$work/home/errors.log" >&2; tree_wrong=1; }
same_tree "$work/site16000" ours16k "Connections=1, 16000 files"
peak_kb=$(tail -n 1 "$work/peak")
rows+=("$(printf '%-40s %8.1f MB (goal < 50 MB) %s' "(f) peak memory, 16000 files" "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')" \
  "$(awk -v k="$peak_kb" 'BEGIN { print (k < 50 * 1024) ? "ok" : "MISSED" }')")")
[ "$peak_kb" -lt $((50 * 1024)) ] || missed=1

echo "server: $server on loopback; ratios are ours / peer"
printf '%-40s %10s  %-22s %10s  %6s  %-7s\n' "case" "ours" "peer" "peer" "ratio" "goal"
printf '%s\n' "${rows[@]}"
[ "$tree_wrong" -eq 0 ] || { echo "a server's tree was wrong or a run logged errors" >&2; exit 1; }
[ "$missed" -eq 0 ] || exit 3
