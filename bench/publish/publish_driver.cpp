// Publishes one local directory to an FTP server with the run engine, with
// no window: what the benchmark times.
//
// usage: publish_driver HOST USER PASSWORD LOCAL_DIR REMOTE_DIR PROGRAM_DIR
// Exit code 0 when the run logged no error, 1 otherwise (errors.log in
// PROGRAM_DIR says why), 2 on wrong usage.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/run.h"
#include "null_view.h"

int main(int argc, char **argv) {
  if (argc != 7) {
    std::fputs("usage: publish_driver HOST USER PASSWORD LOCAL_DIR REMOTE_DIR PROGRAM_DIR\n", stderr);
    return 2;
  }
  tarnwell::ProfileRecord settings;
  settings.Name = "bench";
  settings.Host = argv[1];
  settings.User = argv[2];
  settings.Pass = argv[3];
  settings.LocalRoot = argv[4];
  settings.LongRoot = argv[4];
  settings.RemoteRoot = argv[5];
  settings.PauseAfter = 0;
  // SAFE_UPLOAD=0 uploads each file directly under its name.
  if (const char *safe = std::getenv("SAFE_UPLOAD")) settings.SafeUpload = std::string(safe) != "0";
  // ALL_LOGS=1 writes every log (their sizes are measured); DELETE=1 deletes
  // what is gone locally.
  if (const char *all = std::getenv("ALL_LOGS")) settings.AllLogs = std::string(all) == "1";
  if (const char *del = std::getenv("DELETE")) settings.Delete = std::string(del) == "1";
  // TIME_DIF=N: the server's clock is N minutes ahead.
  if (const char *dif = std::getenv("TIME_DIF")) settings.TimeDif = static_cast<int16_t>(std::atoi(dif));
  benchsupport::NullView view("publish_driver");
  tarnwell::Run run;
  run.view = &view;
  run.ProgramDir = argv[6];
  tarnwell::RunProfile(run, settings);
  return run.logs.ErrorLogged() ? 1 : 0;
}
