#!/usr/bin/env bash
# Same-size edits made right after a publish, against a real vsftpd with
# Debian's use_localtime=YES (LIST and MDTM in the server's local time, here
# 5 h 30 ahead of UTC; no MLSD): three rounds of five edits, each published a
# moment later, must upload exactly the edited files, and a last run nothing.
# Prints the STOR count and the MDTM count of each run. Needs root (vsftpd
# logs in a system user through PAM: the script makes "tarnwellbench" once)
# and the vsftpd package.
#
#   cmake --preset default && cmake --build --preset default --target publish_driver ftp4w
#   sudo bench/remote_scan/vsftpd_same_minute.sh [path/to/publish_driver]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
driver="${1:-$top/build/default/bin/publish_driver}"
[ -x "$driver" ] || { echo "publish_driver not found at $driver (build it first)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "vsftpd needs root here" >&2; exit 1; }
command -v vsftpd >/dev/null || [ -x /usr/sbin/vsftpd ] || { echo "vsftpd is not installed" >&2; exit 1; }

user=tarnwellbench
password=bench-pw-$$
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /bin/sh "$user"
echo "$user:$password" | chpasswd

work=$(mktemp -d /tmp/vsftpd-bench-XXXXXX)
chmod 755 "$work"
vsftpd_pid=""
cleanup() {
  if [ -n "$vsftpd_pid" ]; then kill "$vsftpd_pid" 2>/dev/null || true; wait "$vsftpd_pid" 2>/dev/null || true; fi
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/root/site" "$work/empty" "$work/site" "$work/program"
chown -R "$user" "$work/root"
# vsftpd enters the user's home before its local_root.
usermod -d "$work/root" "$user"
port=$((20000 + RANDOM % 20000))
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$work/root
chroot_local_user=YES
allow_writeable_chroot=YES
secure_chroot_dir=$work/empty
pam_service_name=vsftpd
seccomp_sandbox=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$((port + 1))
pasv_max_port=$((port + 40))
use_localtime=YES
log_ftp_protocol=YES
vsftpd_log_file=$work/vsftpd.log
CONF
TZ=IST-5:30 /usr/sbin/vsftpd "$work/vsftpd.conf" &
vsftpd_pid=$!
sleep 0.5

for i in 0 1 2 3 4 5 6 7 8 9; do echo "version 0" > "$work/site/f$i.txt"; done
publish() {  # prints the files sent and the MDTM count
  local status=0
  TZ=UTC TIME_DIF=330 "$driver" "127.0.0.1:$port" "$user" "$password" "$work/site" /site "$work/program" || status=$?
  [ "$status" -eq 0 ] || { echo "the run logged errors:" >&2; cat "$work/program/errors.log" >&2; exit 1; }
  sent=$(grep -E '^(RNTO|STOR) \./' "$work/program/ftpp21.log" | grep -v 'tarnwell-part' | sed -E 's/^(RNTO|STOR) \.\///' | sort | tr '\n' ' ' || true)
  mdtm=$(grep -c '^MDTM' "$work/program/ftpp21.log" || true)
}
publish
echo "first publish: sent ${sent}(MDTM $mdtm)"
failed=0
for round in 1 2 3; do
  sleep 1.1
  expected=""
  for i in $(seq $((round - 1)) $((round + 3))); do
    echo "version $round" > "$work/site/f$((i % 10)).txt"
    expected="$expected f$((i % 10)).txt"
  done
  expected=$(echo "$expected" | tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
  publish
  echo "round $round: sent ${sent}(MDTM $mdtm), edited $expected"
  [ "$sent" = "$expected" ] || failed=1
done
publish
echo "nothing changed: sent ${sent:-nothing }(MDTM $mdtm)"
[ -z "$sent" ] || failed=1
[ "$failed" -eq 0 ] || { echo "the uploads were not exactly the edited files" >&2; exit 1; }
echo "ok: exactly the edited files each round"
