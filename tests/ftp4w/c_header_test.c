/* The public header compiles as C, and the library links from C. */
#include <stdio.h>
#include <string.h>

#include "ftp4w/ftp4w.h"

/* The casts mark the parameters as unused on purpose; C before C23 does not let a definition leave
   them unnamed. */
static void Post(void *context, unsigned message, uintptr_t wparam, intptr_t lparam) {
  (void)context;
  (void)message;
  (void)wparam;
  (void)lparam;
}

int main(void) {
  FtpSink sink = {NULL, Post, NULL};
  char version[255];
  const Ftp4wData *data;
  /* Must fail before FtpInit. Each check has its own exit code, which tells the failing step. */
  if (FtpCWD("x") != FTP4W_ERR_NOT_INITIALISED) return 1;
  if (FtpInit(&sink) != 0) return 2;
  if (Ftp4wVer(version, (int)sizeof version) != 0 || strlen(version) == 0) return 3;
  data = FtpDataPtr();
  if (data == NULL || data->struct_size != sizeof(Ftp4wData) || data->first_task == NULL) return 4;
  if (FtpCWD("x") != FTP4W_ERR_NOT_CONNECTED) return 5;
  if (FtpRelease() != 0) return 6;
  printf("%s\n", version);
  return 0;
}
