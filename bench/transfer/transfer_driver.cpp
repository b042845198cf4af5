// One timed transfer through the FTP library, for bench/transfer/run.sh:
//   ftp4w_transfer_bench put|get HOST:PORT USER PASSWORD LOCAL REMOTE
// Prints the seconds that login and transfer took; run.sh itself times the
// whole process from outside, as it does for curl.
// FTP4W_BENCH_TLS=1 speaks FTP over TLS (explicit); the server's certificate
// is trusted through SSL_CERT_FILE, as any system trust store.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ftp4w/ftp4w.h"

int main(int argc, char **argv) {
  if (argc != 7 || (std::strcmp(argv[1], "put") != 0 && std::strcmp(argv[1], "get") != 0)) {
    std::fprintf(stderr, "usage: %s put|get HOST:PORT USER PASSWORD LOCAL REMOTE\n", argv[0]);
    return 2;
  }
  const bool put = std::strcmp(argv[1], "put") == 0;
  FtpInit(nullptr);
  FtpSetSynchronousMode();
  // FTP4W_BENCH_SLICES=SEND,RECEIVE tries other buffer sizes.
  if (const char *slices = std::getenv("FTP4W_BENCH_SLICES")) {
    int send = 0, receive = 0;
    if (std::sscanf(slices, "%d,%d", &send, &receive) == 2) FtpSetNewSlices(send, receive);
  }
  if (const char *tls = std::getenv("FTP4W_BENCH_TLS"); tls != nullptr && std::strcmp(tls, "1") == 0) {
    FtpSetSecurityMode(FTP4W_SECURITY_EXPLICIT);
  }
  const auto start = std::chrono::steady_clock::now();
  int rc = FtpLogin(argv[2], argv[3], argv[4], nullptr, 0);
  if (rc == 0) {
    rc = put ? FtpSendFile(argv[5], argv[6], 'I', 0, nullptr, 0) : FtpRecvFile(argv[6], argv[5], 'I', 0, nullptr, 0);
  }
  const auto end = std::chrono::steady_clock::now();
  FtpCloseConnection();
  FtpRelease();
  if (rc != 0) {
    std::fprintf(stderr, "transfer failed with %d\n", rc);
    return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(end - start).count());
  return 0;
}
