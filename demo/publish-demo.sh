#!/usr/bin/env bash
# Publishes the sample site in demo/site over FTP over TLS to a real FTP
# server on loopback: makes a throw-away self-signed certificate, starts the
# server with an empty root (it refuses plain logins and plain data), writes
# a demo profile into a fresh program directory, pins the server's
# certificate with tarnwell --trust, runs the profile (in the windows when
# there is a display, in the terminal otherwise), shows what the server
# holds and stops the server.
#
# Usage: [DEMO_PORT=N] [DEMO_PYTHON=PATH] demo/publish-demo.sh PATH/TO/tarnwell
# The server listens on 127.0.0.1, on port DEMO_PORT when it is set and on a
# free port of its choice otherwise. It runs on DEMO_PYTHON, by default the
# system's /usr/bin/python3, which has Debian's pyftpdlib (the tests pass the
# python the build found). The scratch folder (the server's root,
# the program directory with the profile and the logs, the server's log) is
# left in the temporary directory for a look afterwards, and its path is
# printed at the end; with TARNWELL_DEMO_CLEANUP=1 (the tests) it is removed.
set -euo pipefail

tarnwell=${1:?usage: [DEMO_PORT=N] demo/publish-demo.sh PATH/TO/tarnwell}
port_wanted=${DEMO_PORT:-0}
if ! [[ "$port_wanted" =~ ^[0-9]{1,5}$ ]] || [ "$port_wanted" -gt 65535 ]; then
  echo "DEMO_PORT must be a port number (1 to 65535), not \"$port_wanted\"" >&2
  exit 2
fi
demo_dir=$(cd "$(dirname "$0")" && pwd)
repo_dir=$(dirname "$demo_dir")
server_script="$repo_dir/tests/support/ftp_server.py"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-demo-XXXXXX")
site_root="$work/ftp-root"     # what the server shows as "/"
program_dir="$work/home"       # Trnwl.ini and the logs
mkdir -p "$site_root" "$program_dir"

server_pid=""
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=""
}
finish() {
  stop_server
  if [ "${TARNWELL_DEMO_CLEANUP:-0}" = 1 ]; then rm -rf "$work"; fi
}
trap finish EXIT

# A password of this run's own: the demo server is reachable by every local user.
password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)

# A certificate of this run's own, signed by nobody: as a small host's
# self-signed certificate, it is trusted by pinning its fingerprint.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
  -subj "/CN=localhost/O=Tarnwell demo" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -keyout "$work/server.key" -out "$work/server.pem" >/dev/null 2>&1

"${DEMO_PYTHON:-/usr/bin/python3}" "$server_script" --root "$site_root" --user demo --password "$password" \
  --tls-cert "$work/server.pem" --tls-key "$work/server.key" --tls-required \
  --port "$port_wanted" --port-file "$work/port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 150); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/port" ] || { echo "The FTP server did not start" >&2; exit 1; }
port=$(cat "$work/port")
echo "FTP server listening on 127.0.0.1:$port, FTP over TLS required, serving the empty directory $site_root"

"$tarnwell" --home "$program_dir" --edit "Demo site" \
  "Host=127.0.0.1:$port" "User=demo" "LocalRoot=$demo_dir/site" "RemoteRoot=/" \
  "SubDirs=1" "Delete=1" "AllLogs=1" "Security=tls"
printf '%s\n' "$password" | "$tarnwell" --home "$program_dir" --password "Demo site"
echo
# The certificate is the demo's own: trusted here without a look. With a
# real host, compare the fingerprint shown with the one the host gives.
echo yes | "$tarnwell" --home "$program_dir" --trust "Demo site"
echo

status=0
# With a display Tarnwell shows the run in its progress window, which closes
# by itself after a run without problems; without one, in this terminal.
"$tarnwell" --home "$program_dir" Demo_site || status=$?

if [ -s "$program_dir/errors.log" ]; then
  echo
  echo "The run logged problems (errors.log):"
  sed 's/\r$//; s/^/  /' "$program_dir/errors.log"
fi

echo
echo "The server's directory now holds:"
(cd "$site_root" && find . -type f -printf '  %P  (%s bytes)\n' | sort)
if diff -r "$demo_dir/site" "$site_root" >/dev/null; then
  echo "  (the same files, byte for byte, as in $demo_dir/site)"
else
  echo "  The server's copy differs from $demo_dir/site:" >&2
  diff -r "$demo_dir/site" "$site_root" >&2 || true
  [ "$status" -ne 0 ] || status=1
fi

echo
echo "The logs of the run are in $program_dir:"
for log in session.log actions.log errors.log locfiles.lst remfiles.lst ftpp21.log; do
  [ -e "$program_dir/$log" ] && echo "  $program_dir/$log"
done
stop_server
echo "The FTP server is stopped."
if [ "${TARNWELL_DEMO_CLEANUP:-0}" != 1 ]; then
  echo
  echo "The demo's scratch folder stays for a look: $work"
  echo "  (remove it with: rm -rf '$work')"
fi
exit "$status"
