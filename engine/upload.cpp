// File upload: sends every file that the planner marked, in binary mode,
// retrying a transfer whose data connection broke, pausing every so many
// files when the profile asks for it. With SafeUpload each file goes to a
// hidden temporary name first and is renamed over its target once complete,
// so that no reader of the site ever gets a partly written file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/action_phase.h"
#include "engine/extra_login.h"
#include "engine/remote_times.h"
#include "engine/run_errors.h"
#include "engine/temporary_upload.h"
#include "engine/text.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {
namespace {

// The library's code for a reply it did not expect; after a transfer it
// means that the data connection broke.
constexpr int kDataConnectionBroke = FTP4W_ERR_UNEXPECTED_REPLY;
// The server refused a file action (RNFR, RNTO), or the file of a transfer.
constexpr int kFileActionRefused = FTP4W_ERR_FILE_ACTION;
constexpr int kTransferFileRefused = FTP4W_ERR_REMOTE_FILE;
constexpr int kTransferRefused = FTP4W_ERR_TRANSFER_REFUSED;
constexpr double kRetryWaitSeconds = 5;

// The library's codes for a control connection that the server closed or
// that is no longer there: a new login is needed before anything else goes.
bool ConnectionLost(int code) {
  return code == FTP4W_ERR_NOT_CONNECTED || code == FTP4W_ERR_CONNECTION_CLOSED || code == FTP4W_ERR_SEND_FAILED;
}

// The pause is a time of day of 0 h 0 min PauseFor s: a value that is no
// second of a minute cannot be formed.
void Pause(Run &run) {
  const int seconds = run.data.RunSettings.PauseFor;
  if (seconds >= 60) throw UnhandledError("Invalid argument to time encode");
  if (seconds < 0) throw UnhandledError::RangeCheck();
  ShowProgress(run, Label::LblCFProg, "Waiting");
  WaitProcessingMessages(*run.view, seconds);
}

// The file's path as the run names it: the site's root, the folded relative
// directory and the file's name without the Rename suffix.
std::string NamedLocalPath(const Run &run, const TFileInformation &file) {
  // Only a suffix that Rename appended is dropped: on this file system a
  // name on disk may itself end in ".html".
  std::string name = file.ShortName;
  const bool renamed = run.data.RunSettings.Rename && name.size() == file.DiskName.size() + 1;
  if (renamed && name.size() >= 5 && AsciiLowerCase(name.substr(name.size() - 5)) == ".html") name.pop_back();
  std::string path = run.data.RunSettings.LocalRoot;
  if (path.empty() || path.back() != '/') path += '/';
  const std::string &dir = run.data.Local.Dirs[static_cast<std::size_t>(file.DirIndex)];
  if (!dir.empty()) path += dir + "/";
  return path + name;
}

// The file that is read: the directory and the name as they are on disk.
std::string DiskPath(const Run &run, const TFileInformation &file) {
  return (run.data.Local.DiskDirs[static_cast<std::size_t>(file.DirIndex)] / file.DiskName).string();
}

void ShowCopyProgress(Run &run, const std::string &text) {
  run.data.CopyProgressText = text;
  ShowProgress(run, Label::LblCFProg, text);
}

// Where the sending of one file runs: on the run's own thread over the
// run's connection, or on an upload worker over a connection of its own.
// The steps of a file are the same; only showing, waiting and stopping
// differ.
class SendContext {
 public:
  virtual ~SendContext() = default;
  // A progress text for the file (the retry texts).
  virtual void Show(const std::string &text) = 0;
  // Waits before a retry.
  virtual void Wait(double seconds) = 0;
  // The run was cancelled: give up at once.
  virtual bool Stopped() = 0;
  // After every library call (the run's thread rethrows the view's error).
  virtual void AfterCall() {}
  // Just before a rename that may ask for the next upload's data port in
  // the same round trip: true when this connection's next command is surely
  // that upload.
  virtual bool NextUploadFollows() = 0;
};

class RunThreadContext : public SendContext {
 public:
  explicit RunThreadContext(Run &run) : run_(run) {}
  void Show(const std::string &text) override { ShowCopyProgress(run_, text); }
  void Wait(double seconds) override { WaitProcessingMessages(*run_.view, seconds); }
  bool Stopped() override { return run_.DisconnectDone; }
  void AfterCall() override {
    if (!run_.DisconnectDone) ThrowPendingPumpError(run_);
  }
  // The run's thread sends the files one after the other and knows the
  // next one before it starts a file.
  bool NextUploadFollows() override { return true; }

 private:
  Run &run_;
};

// One file, with up to two retries after a broken data connection. The
// progress texts name the target `shown`; the file is sent to `remote`.
// Returns the result of the last attempt; -1 when the run was cancelled
// meanwhile.
int SendWithRetries(SendContext &ctx, const std::string &prefix, const std::string &disk_path, const std::string &shown,
                    const std::string &remote) {
  auto send = [&]() {
    const int code = CallFtp(ftplib::Ftp().FtpSendFile, disk_path.c_str(), remote.c_str(), 'I', 0,
                             static_cast<const FtpSink *>(nullptr), 0u);
    ctx.AfterCall();
    return code;
  };
  int code = send();
  if (ctx.Stopped() || code != kDataConnectionBroke) return code;

  ctx.Show(prefix + "Data connection droped while copying to " + shown + " - Waiting to retry...");
  ctx.Wait(kRetryWaitSeconds);
  if (ctx.Stopped()) return -1;
  ctx.Show(prefix + "Data connection dropped while copying ro " + shown + " - Retrying...");
  code = send();
  if (ctx.Stopped() || code != kDataConnectionBroke) return code;

  ctx.Show(prefix + "Data connection dropped while copying to " + shown + " - Waiting to retry again...");
  ctx.Wait(kRetryWaitSeconds);
  if (ctx.Stopped()) return -1;
  ctx.Show(prefix + "Data connection dropped while copying to " + shown + " - Retrying again...");
  return send();
}

// Removes a temporary file that is not to become the target; a failure is
// left to the next run, which recognises the name.
void DropTemporary(SendContext &ctx, const std::string &temporary) {
  CallFtp(ftplib::Ftp().FtpDeleteFile, temporary.c_str());
  ctx.AfterCall();
}

// How one file went.
struct Outcome {
  int code = 0;            // 0: the target holds the file
  std::string error_text;  // when the code alone does not say what failed
  // The server refused the temporary upload or the rename: this file and
  // the later ones go directly. What was refused, for the warning line.
  std::optional<std::string> refused;
};

// The size the server holds of the temporary file: what the transfer
// itself confirmed (the library saw every byte go and the server say it
// has them all), or else the server's answer to SIZE. -1 (and *code 0)
// when the server cannot tell; then the transfer is taken at its word.
int64_t SizeOnServer(SendContext &ctx, const std::string &temporary, int *code) {
  const auto &ftp = ftplib::Ftp();
  if (ftp.FtpConfirmedUploadSize != nullptr) {
    const int64_t confirmed = ftp.FtpConfirmedUploadSize();
    if (confirmed >= 0) {
      *code = 0;
      return confirmed;
    }
  }
  int64_t held = -1;
  *code = CallFtp(ftp.FtpGetFileSize, temporary.c_str(), &held);
  if (!ctx.Stopped()) ctx.AfterCall();
  return held;
}

// Renames the complete temporary file over its target. When another
// upload follows at once on this connection, its data port is asked for
// in the same round trip.
int RenameOverTarget(SendContext &ctx, const std::string &temporary, const std::string &remote, bool upload_follows) {
  const auto &ftp = ftplib::Ftp();
  const int code = upload_follows && ftp.FtpRenameFileBeforeTransfer != nullptr && ctx.NextUploadFollows()
                       ? CallFtp(ftp.FtpRenameFileBeforeTransfer, temporary.c_str(), remote.c_str())
                       : CallFtp(ftp.FtpRenameFile, temporary.c_str(), remote.c_str());
  if (!ctx.Stopped()) ctx.AfterCall();
  return code;
}

// Sends to the temporary name, checks the size the server holds against
// the file on disk, then renames over the target.
Outcome SendSafely(SendContext &ctx, const std::string &prefix, const std::string &disk, const std::string &remote,
                   bool upload_follows) {
  const std::string temporary = TemporaryUploadPath(remote);
  Outcome outcome;
  outcome.code = SendWithRetries(ctx, prefix, disk, remote, temporary);
  if (ctx.Stopped()) return outcome;
  if (outcome.code == kTransferFileRefused || outcome.code == kTransferRefused) {
    DropTemporary(ctx, temporary);
    outcome.refused =
        "the upload to the temporary name " + temporary + " (" + ftplib::FtpResultText(outcome.code) + ")";
    return outcome;
  }
  if (outcome.code != 0) {
    DropTemporary(ctx, temporary);
    return outcome;
  }
  int size_code = 0;
  const int64_t held = SizeOnServer(ctx, temporary, &size_code);
  if (ctx.Stopped()) return outcome;
  std::error_code ignored;
  const auto expected = std::filesystem::file_size(disk, ignored);
  if (size_code == 0 && !ignored && static_cast<uintmax_t>(held) != expected) {
    DropTemporary(ctx, temporary);
    outcome.code = kDataConnectionBroke;
    outcome.error_text = "the server holds " + std::to_string(held) + " of " + std::to_string(expected) + " bytes";
    return outcome;
  }
  outcome.code = RenameOverTarget(ctx, temporary, remote, upload_follows);
  if (ctx.Stopped()) return outcome;
  if (outcome.code != 0) {
    DropTemporary(ctx, temporary);
    if (outcome.code == kFileActionRefused)
      outcome.refused = "to rename " + temporary + " to " + remote + " (" + ftplib::FtpResultText(outcome.code) + ")";
  }
  return outcome;
}

// One file of the plan, as the upload phase names it.
struct UploadJob {
  int n = 0;      // its number in the phase, from 1
  int index = 0;  // its record in LocalFiles
  std::string local, disk, remote, prefix;
  // Over a connection of its own: the command that gives the uploaded file
  // the local file's time (empty: none).
  std::string keep_time;
};

// What became of one file, and the warning to log before its line when the
// server refused the temporary name and the run went over to direct uploads.
struct FileResult {
  Outcome outcome;
  std::optional<std::string> warning;
  // The connection was lost during the file and logged in again: the line
  // that says so, logged before the file's own.
  std::optional<std::string> logged_in_again;
  // The connection was lost and could not be made again: the file was not
  // sent, and nothing more goes over this connection. Why, for the log.
  std::optional<std::string> lost;
};

// The whole of one file: safely where the server allows it, directly once it
// has refused (shared by all connections of the run). upload_follows: the
// next file's upload may come next on this connection (no time is set after
// this one); the context says whether it surely does when the rename goes.
FileResult SendOneFile(SendContext &ctx, std::atomic<bool> &safe, const UploadJob &job, bool upload_follows) {
  FileResult result;
  const bool was_safe = safe.load();
  if (was_safe) {
    result.outcome = SendSafely(ctx, job.prefix, job.disk, job.remote, upload_follows);
    if (ctx.Stopped()) return result;
  }
  if (!was_safe || result.outcome.refused) {
    const std::optional<std::string> refused = result.outcome.refused;
    result.outcome = Outcome{SendWithRetries(ctx, job.prefix, job.disk, job.remote, job.remote), {}, {}};
    if (ctx.Stopped()) return result;
    // Some servers keep dot-files out or cannot rename over an existing
    // file: when the direct upload goes through, the rest of the run
    // uploads directly. (When it fails too, the trouble lies elsewhere,
    // for example in a directory that could not be made.)
    if (refused && result.outcome.code == 0 && safe.exchange(false)) {
      result.warning = "Warning - the server refused " + *refused +
                       ", so this and the later files of this run are uploaded directly under their names "
                       "(SafeUpload=0 does so from the start)";
    }
  }
  return result;
}

// Logs in again on the connection of the calling thread after the server
// closed it, and goes back to where the run's uploads start from.
int LogInAgain(const Run &run) {
  auto &ftp = ftplib::Ftp();
  ftp.FtpLocalClose();
  int code = LogInExtraConnection(run);
  const std::string &start =
      run.RemoteStartDirectory.empty() ? run.data.RunSettings.RemoteRoot : run.RemoteStartDirectory;
  if (code == 0 && !start.empty()) code = ftp.FtpCWD(start.c_str());
  if (code != 0) ftp.FtpLocalClose();
  return code;
}

// One file; when the connection is lost on the way, one new login and the
// same file again. A connection lost again, or a login that fails, leaves
// the file unsent (`lost`).
FileResult SendOrLogInAgain(SendContext &ctx, const Run &run, std::atomic<bool> &safe, const UploadJob &job,
                            bool upload_follows) {
  FileResult result = SendOneFile(ctx, safe, job, upload_follows);
  if (ctx.Stopped() || !ConnectionLost(result.outcome.code)) return result;
  const std::string why = ftplib::FtpResultText(result.outcome.code);
  ctx.Show(job.prefix + "Connection lost while copying to " + job.remote + " - Logging in again...");
  const int login = LogInAgain(run);
  if (ctx.Stopped()) return result;
  if (login != 0) {
    result.lost = why + "; logging in again failed: " + ftplib::FtpResultText(login);
    return result;
  }
  const std::optional<std::string> warning = result.warning;
  result = SendOneFile(ctx, safe, job, upload_follows);
  if (!result.warning) result.warning = warning;
  result.logged_in_again = "The connection to the server was lost while uploading " + job.local + " (" + why +
                           "): logged in again and sent the file again";
  if (!ctx.Stopped() && ConnectionLost(result.outcome.code))
    result.lost = why + "; lost again after logging in again: " + ftplib::FtpResultText(result.outcome.code);
  return result;
}

// The one line for the files that a lost connection left unsent.
void LogConnectionLost(Run &run, const std::string &why, std::size_t unsent) {
  const std::string line = "Error - the connection to the server was lost (" + why + "), " + std::to_string(unsent) +
                           (unsent == 1 ? " file was" : " files were") + " not uploaded";
  run.logs.LogSession(line, true);
  run.logs.LogAction(line, true);
  run.logs.LogError(line, true);
}

// The file's lines in the logs; false when it failed.
bool LogFileResult(Run &run, const UploadJob &job, const FileResult &result) {
  if (result.logged_in_again) {
    run.logs.LogSession(*result.logged_in_again, true);
    run.logs.LogAction(*result.logged_in_again, true);
  }
  if (result.warning) run.logs.LogError(*result.warning, true);
  const Outcome &outcome = result.outcome;
  if (outcome.code == 0) {
    run.logs.LogAction(job.local + " uploaded as " + job.remote + " [" + job.disk + "]", true);
    return true;
  }
  const std::string text = outcome.error_text.empty() ? ftplib::FtpResultText(outcome.code) : outcome.error_text;
  run.logs.LogAction("Error uploading file " + job.local + " [" + job.disk + "]" + " as " + job.remote +
                         ", Error was " + text,
                     true);
  run.logs.LogError("Error (" + text + ") when uploading file " + job.local + " as " + job.remote + " [" + job.disk +
                        "]",
                    true);
  return false;
}

bool PauseDue(const Run &run, int n) {
  const int after = run.data.RunSettings.PauseAfter;
  return after > 0 && n % after == 0;
}

// ---- Uploads over several connections --------------------------------------
//
// Each connection has a worker thread: the run's own connection (the session
// of FtpInit, used from the worker, which never runs the view's pump) and up
// to seven extra sessions, logged in by their workers while the first files
// already go. The run's thread keeps a queue of files ready in the plan's
// order, about one per connection, and nothing beyond a pause point before
// the pause; a worker takes the next file from it the moment its file is
// done, without waiting for the run's thread, so that no connection sits
// idle between two files. Just before a rename the worker takes its next file
// already, so that it knows the rename may ask for that file's data port. The
// run's thread makes the pauses, shows each file as its worker starts it, runs
// the retry waits on the view's clock and writes every file's lines as the
// files finish; the workers only talk to the server.

bool ParallelUploadsAvailable() {
  const auto &ftp = ftplib::Ftp();
  return ftp.FtpNewSession != nullptr && ftp.FtpUseSession != nullptr && ftp.FtpFreeSession != nullptr;
}

}  // namespace

// What a worker tells the run's thread.
struct WorkerEvent {
  enum class Kind { LoggedIn, LoginFailed, Started, Text, Wait, Done, Lost } kind;
  int worker = 0;
  std::string text;
  double seconds = 0;
  FileResult result;
  UploadJob job;  // Started, Done, Lost: the file
};

class UploadPool {
 public:
  UploadPool(Run &run, bool safe) : run_(run), safe_(safe) {}
  ~UploadPool() { Stop(); }
  UploadPool(const UploadPool &) = delete;
  UploadPool &operator=(const UploadPool &) = delete;

  // Before the phases that come before the upload: the new connections
  // that `extra` beside the run's own will need (beyond those the remote
  // scan left logged in), so that they log in meanwhile.
  void StartNewOnes(int extra) {
    const int spare = static_cast<int>(run_.SpareSessions.size());
    for (int i = spare; i < extra; ++i)
      if (!AddExtra(ftplib::Ftp().FtpNewSession(), false)) break;
  }

  // Starts the run's own connection and up to `extra` more (fewer when the
  // library cannot make another session): those started before, then those
  // the remote scan left logged in, then new ones.
  void Start(int extra) {
    for (int i = static_cast<int>(workers_.size()); i < extra; ++i) {
      const bool spare = !run_.SpareSessions.empty();
      Ftp4wSession *session = spare ? run_.SpareSessions.back() : ftplib::Ftp().FtpNewSession();
      if (spare) run_.SpareSessions.pop_back();
      if (!AddExtra(session, spare)) break;
    }
    AddWorker(nullptr);
    workers_.back()->thread = std::thread([this, worker = workers_.back().get()] { WorkerMain(*worker); });
  }

  // Hands out every job; nullopt when the run was cancelled meanwhile.
  std::optional<bool> Upload(const std::vector<UploadJob> &jobs) {
    bool ok = true;
    std::size_t next = 0;
    int paused_before = 0;  // the number of the file the last pause came before
    for (;;) {
      const bool handled = HandleEvents(ok);
      if (run_.DisconnectDone) return std::nullopt;
      bool pause_now = false;
      bool all_done = false;
      std::size_t queued = 0;
      {
        std::lock_guard lock(mutex_);
        // Top the queue up in the plan's order, up to a file for each
        // connection that may still take one (the files of a lost one were
        // put back at the front by its worker).
        const std::size_t depth = LiveCount();
        bool added = false;
        while (next < jobs.size() && ready_.size() < depth) {
          if (PauseDue(run_, jobs[next].n) && paused_before != jobs[next].n) break;
          ready_.push_back(jobs[next++]);
          added = true;
        }
        if (added) work_.notify_all();
        // The pause comes when a connection has nothing to do and every file
        // before the pause point has started (and has been shown).
        const bool all_started = ready_.empty() && events_.empty() && !AnyHoldsNext();
        pause_now = next < jobs.size() && all_started && FindIdle() != nullptr;
        all_done = next == jobs.size() && all_started && !AnyAtWork();
        queued = ready_.size();
      }
      if (pause_now) {
        paused_before = jobs[next].n;
        Pause(run_);
        if (run_.DisconnectDone) return std::nullopt;
        continue;  // the connections may have changed meanwhile
      }
      if (all_done) break;
      if (!AnyAlive()) {
        // Every connection was lost (or refused): what is left stays unsent.
        const std::size_t unsent = queued + (jobs.size() - next);
        if (unsent > 0) {
          LogConnectionLost(run_, lost_text_.empty() ? refusal_text_ : lost_text_, unsent);
          ok = false;
        }
        break;
      }
      WakeDueWaits();
      run_.view->ProcessMessages();
      if (run_.DisconnectDone) return std::nullopt;
      if (!handled) IdleBriefly();
    }
    Finish();
    return ok;
  }

  // The connections that logged in, and those asked for.
  int Used() const { return used_; }
  int Asked() const { return static_cast<int>(workers_.size()); }
  int Refused() const { return refused_; }

  // Bytes of the files in flight: moved so far and their whole sizes.
  std::pair<int64_t, int64_t> InFlightCounts() {
    int64_t done = 0, total = 0;
    auto &ftp = ftplib::Ftp();
    for (auto &w : workers_) {
      if (w->state != State::Busy && w->state != State::Waiting) continue;
      if (w->session != nullptr && ftp.FtpUseSession(w->session) != 0) continue;
      // The size first: a transfer that ends meanwhile reads as none rather
      // than as bytes without a size.
      const int64_t size = ftp.FtpBytesToBeTransferred();
      const int64_t moved = ftp.FtpBytesTransferred();
      if (w->session != nullptr) ftp.FtpUseSession(nullptr);
      if (size <= 0) continue;
      total += size;
      done += std::clamp<int64_t>(moved, 0, size);
    }
    return {done, total};
  }

  // Stops every connection at once and waits for the workers (Cancel, or a
  // phase left by an error). The run's own connection stays for Disconnect.
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    {
      std::lock_guard lock(mutex_);
      stop_.store(true);
      work_.notify_all();
      for (auto &w : workers_) w->wake.notify_all();
    }
    auto &ftp = ftplib::Ftp();
    for (auto &w : workers_) {
      if (w->session == nullptr) {
        ftp.FtpAbort();
      } else if (ftp.FtpUseSession(w->session) == 0) {
        ftp.FtpAbort();
        ftp.FtpUseSession(nullptr);
      }
    }
    JoinAndFree();
  }

 private:
  enum class State { Starting, Idle, Busy, Waiting, Gone };
  struct Worker {
    int id = 0;
    Ftp4wSession *session = nullptr;  // null: the run's own connection
    bool logged_in = false;           // an extra one the remote scan left logged in
    std::thread thread;
    std::condition_variable wake;  // the end of a retry wait
    // Guarded by the pool's mutex.
    std::optional<UploadJob> next;  // taken from the queue at the rename of the file before it
    bool wait_over = false;
    bool finish = false;
    // The run's thread only.
    State state = State::Starting;
    std::chrono::steady_clock::time_point wake_at{};
  };

  // The worker's side of one file.
  class WorkerContext : public SendContext {
   public:
    WorkerContext(UploadPool &pool, Worker &worker) : pool_(pool), worker_(worker) {}
    void Show(const std::string &text) override { pool_.Post({WorkerEvent::Kind::Text, worker_.id, text, 0, {}, {}}); }
    void Wait(double seconds) override {
      pool_.Post({WorkerEvent::Kind::Wait, worker_.id, {}, seconds, {}, {}});
      std::unique_lock lock(pool_.mutex_);
      worker_.wake.wait(lock, [&] { return worker_.wait_over || pool_.stop_.load(); });
      worker_.wait_over = false;
    }
    bool Stopped() override { return pool_.stop_.load(); }
    // Takes the next file now, when the queue has one: then it surely
    // follows the rename on this connection.
    bool NextUploadFollows() override {
      std::lock_guard lock(pool_.mutex_);
      if (pool_.stop_.load()) return false;
      if (!worker_.next && !pool_.ready_.empty()) {
        worker_.next = std::move(pool_.ready_.front());
        pool_.ready_.pop_front();
      }
      return worker_.next.has_value();
    }

   private:
    UploadPool &pool_;
    Worker &worker_;
  };

  // An extra connection and its worker, which logs in unless `logged_in`.
  bool AddExtra(Ftp4wSession *session, bool logged_in) {
    if (session == nullptr) return false;
    AddWorker(session);
    workers_.back()->logged_in = logged_in;
    workers_.back()->thread = std::thread([this, worker = workers_.back().get()] { WorkerMain(*worker); });
    return true;
  }

  void AddWorker(Ftp4wSession *session) {
    auto w = std::make_unique<Worker>();
    w->id = static_cast<int>(workers_.size());
    w->session = session;
    workers_.push_back(std::move(w));
  }

  void Post(WorkerEvent event) {
    std::lock_guard lock(mutex_);
    PostLocked(std::move(event));
  }
  void PostLocked(WorkerEvent event) {
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  // The worker's next file: the one it took before its last rename, or the
  // first of the queue, waiting for one. Nothing when the run is stopped or
  // every file is done. Called with the mutex held; the Started event goes
  // out under the same lock, so that the files are shown in the order in
  // which they are taken.
  std::optional<UploadJob> TakeJob(Worker &w, std::unique_lock<std::mutex> &lock) {
    work_.wait(lock, [&] { return w.next.has_value() || !ready_.empty() || w.finish || stop_.load(); });
    if (stop_.load()) return std::nullopt;
    std::optional<UploadJob> job;
    if (w.next) {
      job = std::move(w.next);
      w.next.reset();
    } else if (!ready_.empty()) {
      job = std::move(ready_.front());
      ready_.pop_front();
    } else {
      return std::nullopt;
    }
    PostLocked({WorkerEvent::Kind::Started, w.id, {}, 0, {}, *job});
    return job;
  }

  // Puts a file of a lost connection back into the queue, in the plan's
  // order (before the files that were never handed out).
  void PutBackLocked(UploadJob job) {
    const auto at = std::upper_bound(ready_.begin(), ready_.end(), job.n,
                                     [](int n, const UploadJob &queued) { return n < queued.n; });
    ready_.insert(at, std::move(job));
    work_.notify_all();
  }

  // Opens, logs in and changes to the remote root as the run's connection
  // did (the security and the other settings came with the session).
  int LogIn() {
    int code = LogInExtraConnection(run_);
    if (code == 0 && !run_.data.RunSettings.RemoteRoot.empty())
      code = ftplib::Ftp().FtpCWD(run_.data.RunSettings.RemoteRoot.c_str());
    return code;
  }

  void WorkerMain(Worker &w) {
    auto &ftp = ftplib::Ftp();
    if (w.session != nullptr) {
      ftp.FtpUseSession(w.session);
      // One the scan left may stand anywhere in the site, or be gone by now.
      int code = w.logged_in ? ftp.FtpCWD(run_.RemoteStartDirectory.c_str()) : FTP4W_ERR_NOT_CONNECTED;
      if (code != 0 && w.logged_in) ftp.FtpLocalClose();
      if (code != 0) code = LogIn();
      if (code != 0) {
        ftp.FtpLocalClose();
        Post({WorkerEvent::Kind::LoginFailed, w.id, ftplib::FtpResultText(code), 0, {}, {}});
        return;
      }
    }
    WorkerContext ctx(*this, w);
    std::optional<UploadJob> job;
    {
      std::unique_lock lock(mutex_);
      PostLocked({WorkerEvent::Kind::LoggedIn, w.id, {}, 0, {}, {}});
      job = TakeJob(w, lock);
    }
    while (job) {
      // A file that keeps its time sends MFMT after the rename.
      FileResult result = SendOrLogInAgain(ctx, run_, safe_, *job, job->keep_time.empty());
      if (stop_.load()) break;
      if (result.lost) {
        // Nothing more goes over this connection; its files go to another.
        ftp.FtpLocalClose();
        std::lock_guard lock(mutex_);
        PutBackLocked(*job);
        if (w.next) PutBackLocked(std::move(*w.next));
        w.next.reset();
        PostLocked({WorkerEvent::Kind::Lost, w.id, {}, 0, std::move(result), std::move(*job)});
        return;
      }
      if (result.outcome.code == 0 && !job->keep_time.empty()) {
        // Where the run keeps times, as the run's own connection does after
        // each file; a refusal is no error.
        std::vector<char> reply(512, '\0');
        ftp.FtpQuote(job->keep_time.c_str(), reply.data(), static_cast<int>(reply.size()));
      }
      std::unique_lock lock(mutex_);
      PostLocked({WorkerEvent::Kind::Done, w.id, {}, 0, std::move(result), std::move(*job)});
      job = TakeJob(w, lock);
    }
    // An extra connection says goodbye; the run's own one is left to
    // Disconnect. A cancelled one is closed without a word by FtpFreeSession.
    if (w.session != nullptr && !stop_.load()) ftp.FtpCloseConnection();
  }

  Worker *FindIdle() {
    for (auto &w : workers_)
      if (w->state == State::Idle) return w.get();
    return nullptr;
  }
  bool AnyAtWork() const {
    for (const auto &w : workers_)
      if (w->state == State::Busy || w->state == State::Waiting) return true;
    return false;
  }
  bool AnyAlive() const {
    for (const auto &w : workers_)
      if (w->state != State::Gone) return true;
    return false;
  }
  std::size_t LiveCount() const {
    return static_cast<std::size_t>(
        std::count_if(workers_.begin(), workers_.end(), [](const auto &w) { return w->state != State::Gone; }));
  }
  // With the mutex held: a worker has taken a file that it has not started.
  bool AnyHoldsNext() const {
    return std::any_of(workers_.begin(), workers_.end(), [](const auto &w) { return w->next.has_value(); });
  }

  // Takes the workers' news; true when there was any.
  bool HandleEvents(bool &ok) {
    std::deque<WorkerEvent> events;
    {
      std::lock_guard lock(mutex_);
      events.swap(events_);
    }
    for (WorkerEvent &e : events) {
      Worker &w = *workers_[static_cast<std::size_t>(e.worker)];
      switch (e.kind) {
        case WorkerEvent::Kind::LoggedIn:
          w.state = State::Idle;
          ++used_;
          break;
        case WorkerEvent::Kind::LoginFailed:
          w.state = State::Gone;
          ++refused_;
          refusal_text_ = e.text;
          break;
        case WorkerEvent::Kind::Started:
          w.state = State::Busy;
          ShowCopyProgress(run_, e.job.prefix + e.job.local + "    ->    " + e.job.remote);
          break;
        case WorkerEvent::Kind::Text: ShowCopyProgress(run_, e.text); break;
        case WorkerEvent::Kind::Wait:
          w.state = State::Waiting;
          w.wake_at = run_.view->Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(e.seconds));
          break;
        case WorkerEvent::Kind::Done:
          if (LogFileResult(run_, e.job, e.result)) {
            NoteUploadEnded(run_, e.job.remote);
          } else {
            ok = false;
          }
          run_.data.BytesUploaded += run_.data.Local.Files[static_cast<std::size_t>(e.job.index)].Size;
          w.state = State::Idle;  // until the Started of its next file
          break;
        case WorkerEvent::Kind::Lost: {
          const std::string line =
              "An upload connection was lost (" + *e.result.lost + "); its files go over the other connections";
          run_.logs.LogSession(line, true);
          run_.logs.LogAction(line, true);
          lost_text_ = *e.result.lost;
          w.state = State::Gone;
          break;
        }
      }
    }
    return !events.empty();
  }

  void WakeDueWaits() {
    const auto now = run_.view->Now();
    for (auto &w : workers_) {
      if (w->state != State::Waiting || now < w->wake_at) continue;
      w->state = State::Busy;
      std::lock_guard lock(mutex_);
      w->wait_over = true;
      w->wake.notify_all();
    }
  }

  // Nothing to do until a worker reports: a retry wait runs on the view's
  // clock, anything else wakes the run's thread as soon as it is posted.
  void IdleBriefly() {
    for (const auto &w : workers_) {
      if (w->state == State::Waiting) {
        run_.view->Idle();
        return;
      }
    }
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !events_.empty(); });
  }

  // Every file is done: the workers say goodbye and end.
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      for (auto &w : workers_) w->finish = true;
      work_.notify_all();
    }
    stopped_ = true;
    JoinAndFree();
  }

  void JoinAndFree() {
    for (auto &w : workers_)
      if (w->thread.joinable()) w->thread.join();
    WipePassword(run_.UploadLoginPass);  // every login is over
    for (auto &w : workers_) {
      if (w->session != nullptr) ftplib::Ftp().FtpFreeSession(w->session);
      w->session = nullptr;
    }
  }

  Run &run_;
  std::atomic<bool> safe_;  // the server has not refused a temporary name or a rename
  std::vector<std::unique_ptr<Worker>> workers_;
  std::string lost_text_;
  std::mutex mutex_;
  std::condition_variable changed_;  // an event was posted
  std::deque<WorkerEvent> events_;
  // Guarded by mutex_: the files ready to go, in the plan's order, taken by
  // whichever worker is free first.
  std::deque<UploadJob> ready_;
  std::condition_variable work_;  // a file was queued, or the run stops or ends
  std::atomic<bool> stop_{false};
  bool stopped_ = false;
  int used_ = 0;
  int refused_ = 0;
  std::string refusal_text_;

 public:
  const std::string &RefusalText() const { return refusal_text_; }
};

namespace {

// The connections an upload over several would use: the files to copy, up
// to the profile's count.
int UploadConnections(const Run &run) {
  int files = 0;
  for (int k = 0; k < run.data.Local.FileCount; ++k)
    if (run.data.Local.Files[static_cast<std::size_t>(k)].ToCopy) ++files;
  return std::min<int>(run.data.RunSettings.Connections, files);
}

// The upload over `connections` connections; nullopt when cancelled.
std::optional<bool> UploadInParallel(Run &run, const std::vector<UploadJob> &jobs, int connections) {
  std::shared_ptr<UploadPool> started = std::move(run.StartedUploads);
  UploadPool &pool =
      started ? *started : *(started = std::make_shared<UploadPool>(run, run.data.RunSettings.SafeUpload));
  // Cancel (through Disconnect) stops every connection before the library
  // goes; the view's percentage covers the files in flight.
  struct Hooks {
    Run &run;
    ~Hooks() {
      run.StopUploads = nullptr;
      run.UploadCounts = nullptr;
    }
  } hooks{run};
  run.StopUploads = [&pool] { pool.Stop(); };
  run.UploadCounts = [&pool] { return pool.InFlightCounts(); };
  pool.Start(connections - 1);
  const std::optional<bool> ok = pool.Upload(jobs);
  if (!ok) return std::nullopt;
  if (pool.Refused() > 0) {
    const std::string line = "Uploaded over " + std::to_string(pool.Used()) + " of " + std::to_string(pool.Asked()) +
                             " connections: the server refused the other " + std::to_string(pool.Refused()) + " (" +
                             pool.RefusalText() + ")";
    run.logs.LogSession(line, true);
    run.logs.LogAction(line, true);
  }
  return ok;
}

}  // namespace

void StartUploadConnections(Run &run) {
  const int connections = UploadConnections(run);
  if (connections < 2 || !ParallelUploadsAvailable() || run.StartedUploads) return;
  run.StartedUploads = std::make_shared<UploadPool>(run, run.data.RunSettings.SafeUpload);
  // Until the upload phase takes them over: Cancel stops them too.
  run.StopUploads = [&run] {
    const std::shared_ptr<UploadPool> started = std::move(run.StartedUploads);
    if (started) started->Stop();
  };
  UploadPool *pool = run.StartedUploads.get();
  pool->StartNewOnes(connections - 1);
}

bool UploadFiles(Run &run) {
  RunData &data = run.data;
  OpenActionSection(run, "Upload Files:", "{See Actions.Log for details}");
  data.BytesUploaded = 0;
  bool ok = true;
  std::atomic<bool> safe{data.RunSettings.SafeUpload};
  MarkPhaseActive(run, Label::LblCF, Label::LblCFProg);
  if (data.FilesToCopy == 0) ShowProgress(run, Label::LblCFProg, "None to copy");

  std::vector<UploadJob> jobs;
  for (int k = 0; k < data.Local.FileCount; ++k) {
    const TFileInformation &file = data.Local.Files[static_cast<std::size_t>(k)];
    if (!file.ToCopy) continue;
    UploadJob job;
    job.n = static_cast<int>(jobs.size()) + 1;
    job.index = k;
    job.local = NamedLocalPath(run, file);
    job.disk = DiskPath(run, file);
    job.remote = UploadPath(data.Local, file, data.RunSettings);
    job.prefix = std::to_string(job.n) + ":  ";
    jobs.push_back(std::move(job));
  }

  const int connections = std::min<int>(data.RunSettings.Connections, static_cast<int>(jobs.size()));
  if (connections > 1 && ParallelUploadsAvailable()) {
    if (ServerKeepsLocalTimes(run)) {
      for (UploadJob &job : jobs)
        job.keep_time = KeepLocalTimeCommand(job.remote, data.Local.Files[static_cast<std::size_t>(job.index)].ModTime);
    }
    const std::optional<bool> parallel_ok = UploadInParallel(run, jobs, connections);
    if (!parallel_ok) return false;  // cancelled
    ok = *parallel_ok;
  } else {
    RunThreadContext ctx(run);
    const bool keeps_times = ServerKeepsLocalTimes(run);  // MFMT follows each upload
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const UploadJob &job = jobs[i];
      if (PauseDue(run, job.n)) {
        Pause(run);
        if (run.DisconnectDone) return false;
      }
      ShowCopyProgress(run, job.prefix + job.local + "    ->    " + job.remote);
      const bool upload_follows = !keeps_times && i + 1 < jobs.size() && !PauseDue(run, jobs[i + 1].n);
      const FileResult result = SendOrLogInAgain(ctx, run, safe, job, upload_follows);
      if (run.DisconnectDone) return false;
      if (result.lost) {
        LogConnectionLost(run, *result.lost, jobs.size() - i);
        ok = false;
        break;
      }
      if (LogFileResult(run, job, result)) {
        NoteUploadEnded(run, job.remote);
        KeepLocalTime(run, job.remote, data.Local.Files[static_cast<std::size_t>(job.index)].ModTime);
        if (run.DisconnectDone) return false;
      } else {
        ok = false;
      }
      data.BytesUploaded += data.Local.Files[static_cast<std::size_t>(job.index)].Size;
      run.view->ProcessMessages();
      if (run.DisconnectDone) return false;
    }
  }

  WipePassword(run.UploadLoginPass);  // no more logins
  data.BytesUploaded = 0;
  run.view->SetLabelText(Label::LblCF, "Copy Files");
  CloseActionSection(run, Label::LblCF, Label::LblCFProg, data.FilesToCopy, ok);
  return ok;
}

}  // namespace tarnwell
