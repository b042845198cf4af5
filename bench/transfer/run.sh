#!/bin/sh
# Uploads and downloads one file (256 MiB unless MIB is set) to the loopback
# test server, through our library and through curl, in the same run, and
# prints both times and the ratio ours/curl for each direction: first plain
# FTP, then FTP over TLS (explicit; curl --ssl-reqd) against the same server
# started with a throw-away certificate that refuses plain logins and data.
#   bench/transfer/run.sh     (MIB=64 ROUNDS=1 bench/transfer/run.sh for a quick look)
#   TLS=0 leaves the TLS pass out, TLS=only runs it alone.
# Both clients log in afresh for each transfer; both are timed from outside,
# process start and login included.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build/bench-transfer"
mib=${MIB:-256}
rounds=${ROUNDS:-4}
tls=${TLS:-1}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target ftp4w_transfer_bench --parallel 4 >/dev/null
driver="$build/bin/ftp4w_transfer_bench"

. "$top/bench/test_server.sh"
bench_make_work_dir transfer-bench
mkdir -p "$work/root" "$work/local"
user=bench
password=bench-pw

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
ours_put() { timed "$roots/ours.bin" "$driver" put "$host" "$user" "$password" "$work/local/source.bin" ours.bin; }
ours_get() { timed "$work/local/ours-back.bin" "$driver" get "$host" "$user" "$password" "$work/local/ours-back.bin" source.bin; }
curl_put() { timed "$roots/curl.bin" curl -sS $curl_tls --user "$user:$password" -T "$work/local/source.bin" "$url/curl.bin"; }
curl_get() { timed "$work/local/curl-back.bin" curl -sS $curl_tls --user "$user:$password" -o "$work/local/curl-back.bin" "$url/source.bin"; }
# One pass of rounds against the server that is running; $1 names it.
measure() {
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
printf '%s MiB over loopback to the test server, %s rounds, %s\n' "$mib" "$rounds" "$1"
printf '%-10s %8s %8s %8s   %8s %8s %8s\n' "" "best" "" "" "median" "" ""
printf '%-10s %8s %8s %8s   %8s %8s %8s\n' direction "ours(s)" "curl(s)" "ours/curl" "ours(s)" "curl(s)" "ours/curl"
row upload "$ours_put" "$curl_put"
row download "$ours_get" "$curl_get"
}

if [ "$tls" != only ]; then
  bench_start_server "$work/root" --user "$user" --password "$password"
  host="127.0.0.1:$port" url="ftp://127.0.0.1:$port" curl_tls="" roots="$work/root"
  measure "plain FTP"
  kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; server_pid=""
  rm -f "$work/port"
fi
if [ "$tls" != 0 ]; then
  # FTP over TLS against vsftpd: the test server's TLS (Python) does not
  # take curl's data connections, and vsftpd is the strict peer: it refuses
  # plain logins and plain data and requires every data connection to
  # resume the control connection's TLS session. It logs in system users,
  # so this part needs root and Debian's vsftpd; it makes the user
  # ftp4wbench (a system account without a home) when there is none.
  if [ "$(id -u)" -ne 0 ] || ! command -v vsftpd >/dev/null; then
    echo "FTP over TLS: left out (needs root and vsftpd: apt-get install vsftpd)"
    exit 0
  fi
  vuser=ftp4wbench
  vpassword=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
  id "$vuser" >/dev/null 2>&1 || useradd --system --no-create-home --shell /bin/sh "$vuser"
  printf '%s:%s\n' "$vuser" "$vpassword" | chpasswd
  # vsftpd enters the user's home before local_root: the scratch root is it.
  usermod -d "$work/vroot" "$vuser"
  # A throw-away CA and a server certificate for 127.0.0.1 signed by it:
  # both clients verify the server as they would a real one.
  ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
  openssl req -x509 $ec -days 1 -subj "/CN=bench CA" -keyout "$work/ca.key" -out "$work/ca.pem" >/dev/null 2>&1
  openssl req $ec -subj "/CN=127.0.0.1" -keyout "$work/server.key" -out "$work/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=IP:127.0.0.1\n' >"$work/server.ext"
  openssl x509 -req -days 1 -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -extfile "$work/server.ext" -out "$work/server.pem" >/dev/null 2>&1
  chmod 755 "$work"
  mkdir -p "$work/vroot" "$work/empty"
  chown "$vuser" "$work/vroot"
  ln "$work/local/source.bin" "$work/vroot/source.bin"
  vport=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  pasv=$((30000 + $$ % 20000))
  cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$vport
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$work/vroot
chroot_local_user=YES
allow_writeable_chroot=YES
secure_chroot_dir=$work/empty
pam_service_name=vsftpd
seccomp_sandbox=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$pasv
pasv_max_port=$((pasv + 50))
ssl_enable=YES
ssl_ciphers=HIGH
rsa_cert_file=$work/server.pem
rsa_private_key_file=$work/server.key
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=YES
vsftpd_log_file=$work/vsftpd.log
CONF
  vsftpd "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
  server_pid=$!
  sleep 0.5
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/vsftpd.out" >&2; exit 1; }
  user=$vuser password=$vpassword
  host="127.0.0.1:$vport" url="ftp://127.0.0.1:$vport" curl_tls="--ssl-reqd --cacert $work/ca.pem"
  roots="$work/vroot"
  export FTP4W_BENCH_TLS=1 SSL_CERT_FILE="$work/ca.pem"
  measure "FTP over TLS to vsftpd (explicit; curl --ssl-reqd), session reuse required"
fi
