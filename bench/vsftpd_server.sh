# Sourced by the benchmark scripts that measure against vsftpd (Debian
# `vsftpd`), a fast server in C whose own cost hides nothing of the client's.
# Needs root: vsftpd logs in system users through PAM and chroots them.
#   bench_start_vsftpd ROOT      sets $vs_port, $vs_user, $vs_password, $vs_log
# The server runs in the foreground with its own configuration file under
# $work, logs in its own system user into ROOT and is stopped by its pid
# (with the session processes it forked) when the script ends.
# Call bench_make_work_dir first.

vs_pid=""
vs_user="tarnbench"
vs_password="bench-$$-pw"

bench_install_vsftpd() {
  command -v vsftpd >/dev/null 2>&1 && return 0
  [ "$(id -u)" -eq 0 ] || { echo "vsftpd is needed (apt-get install vsftpd, as root)" >&2; exit 1; }
  # Keep the package's own daemon on port 21 from starting during the install.
  local policy=/usr/sbin/policy-rc.d made_policy=""
  if [ ! -e "$policy" ]; then printf '#!/bin/sh\nexit 101\n' >"$policy"; chmod 755 "$policy"; made_policy=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q vsftpd >/dev/null
  if [ -n "$made_policy" ]; then rm -f "$policy"; fi
}

bench_stop_vsftpd() {
  if [ -n "$vs_pid" ]; then
    # The listener forks a process per session (and each session a helper):
    # those first, by their pids, then the listener.
    local pids child
    pids=$(ps -o pid= --ppid "$vs_pid" 2>/dev/null || true)
    for child in $pids; do
      kill $(ps -o pid= --ppid "$child" 2>/dev/null) 2>/dev/null || true
      kill "$child" 2>/dev/null || true
    done
    kill "$vs_pid" 2>/dev/null || true
    wait "$vs_pid" 2>/dev/null || true
    vs_pid=""
  fi
}

bench_start_vsftpd() {
  [ "$(id -u)" -eq 0 ] || { echo "the vsftpd benchmark runs as root" >&2; exit 1; }
  bench_install_vsftpd
  local root=$1
  id "$vs_user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /bin/sh "$vs_user"
  # vsftpd changes into the home directory at login: it is the scratch root.
  usermod -d "$root" "$vs_user"
  echo "$vs_user:$vs_password" | chpasswd
  mkdir -p "$root" "$work/vsftpd-empty"
  chmod 755 "$work"
  chown "$vs_user" "$root"
  vs_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  vs_log="$work/vsftpd.log"
  cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$vs_port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$root
chroot_local_user=YES
allow_writeable_chroot=YES
secure_chroot_dir=$work/vsftpd-empty
pam_service_name=vsftpd
seccomp_sandbox=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=10000
pasv_max_port=60999
mdtm_write=YES
use_localtime=NO
max_clients=64
max_per_ip=64
log_ftp_protocol=YES
xferlog_enable=NO
vsftpd_log_file=$vs_log
CONF
  vsftpd "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
  vs_pid=$!
  local tries=0
  until (exec 3<>"/dev/tcp/127.0.0.1/$vs_port") 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then echo "vsftpd did not start" >&2; cat "$work/vsftpd.out" >&2; exit 1; fi
    sleep 0.05
  done
}
