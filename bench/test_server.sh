# Sourced by the benchmark scripts: a scratch directory that goes away at the
# end, and the project's test FTP server on loopback, stopped by its pid.
#   bench_make_work_dir PREFIX       sets $work
#   bench_start_server ROOT [ARGS]   sets $port (extra ARGS go to the server)

server_pid=""
work=""

bench_cleanup() {
  if declare -f bench_stop_vsftpd >/dev/null; then bench_stop_vsftpd; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
}

bench_make_work_dir() {
  work=$(mktemp -d "/tmp/$1-XXXXXX")
  trap bench_cleanup EXIT INT TERM
}

bench_start_server() {
  root=$1
  shift
  /usr/bin/python3 "$top/tests/support/ftp_server.py" --root "$root" --port-file "$work/port" \
    --host 127.0.0.1 "$@" >"$work/server.log" 2>&1 &
  server_pid=$!
  tries=0
  while [ ! -s "$work/port" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then echo "the test server did not start" >&2; cat "$work/server.log" >&2; exit 1; fi
    sleep 0.05
  done
  port=$(cat "$work/port")
}
