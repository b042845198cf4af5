#!/usr/bin/env bash
# The demo with DEMO_PORT set: its server listens on that port, the run
# succeeds, and the scratch folder it leaves is named at the end (and then
# removed here). A DEMO_PORT that is no port number is refused.
set -euo pipefail
demo=${1:?demo script}
tarnwell=${2:?tarnwell}

port=$("${DEMO_PYTHON:-/usr/bin/python3}" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
out=$(DEMO_PORT=$port bash "$demo" "$tarnwell" 2>&1) || { echo "$out"; echo "the demo failed"; exit 1; }
grep -q "FTP server listening on 127.0.0.1:$port," <<<"$out" || { echo "$out"; echo "not on port $port"; exit 1; }
scratch=$(sed -n "s/^The demo's scratch folder stays for a look: //p" <<<"$out")
[ -n "$scratch" ] && [ -d "$scratch/home" ] || { echo "$out"; echo "no scratch folder named"; exit 1; }
[ -e "$scratch/home/session.log" ] || { echo "no logs in $scratch/home"; exit 1; }
rm -rf "$scratch"

if DEMO_PORT=ftp bash "$demo" "$tarnwell" >/dev/null 2>&1; then
  echo "DEMO_PORT=ftp was taken"
  exit 1
fi
echo "ok"
