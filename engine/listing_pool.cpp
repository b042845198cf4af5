#include "engine/listing_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/action_phase.h"
#include "engine/extra_login.h"
#include "engine/remote_keep.h"
#include "engine/run.h"
#include "engine/run_files.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {

// Each connection has a worker thread: the run's own connection (the
// session of FtpInit, used from its worker, which never runs the view's
// pump) and the extra sessions, which log in first. The run's thread hands
// out the directories in the walk's order and reads the listings in that
// order; a connection holds one listing at a time, in a file of its own,
// until the run's thread has read it.
struct ListingPool::State {
  enum class Phase { Starting, Idle, Busy, Holding, Gone };
  struct Worker {
    int id = 0;
    Ftp4wSession *session = nullptr;  // null: the run's own connection
    std::thread thread;
    std::condition_variable wake;
    std::string file_name;  // the listing file, for OpenRunFile
    std::string file_path;  // the same for the library
    bool at_start = false;  // the worker's thread only (read after the join)
    bool alive = true;      // the same: no listing found the connection gone
    // Guarded by the mutex.
    std::optional<std::pair<int, std::string>> job;  // directory index and path
    bool finish = false;
    std::unique_ptr<ListingFile> file;
    ListingOutcome outcome;
    // The run's thread only.
    Phase phase = Phase::Starting;
    int index = -1;
  };
  struct Event {
    enum class Kind { LoggedIn, LoginFailed, Listed } kind;
    int worker = 0;
    std::string text;
  };

  State(Run &run, ListingWay way, bool at_start) : run(run), way(std::move(way)), own_at_start(at_start) {}

  Run &run;
  const ListingWay way;
  const bool own_at_start;
  std::vector<std::unique_ptr<Worker>> workers;
  std::map<int, Worker *> holding;  // directory index -> the worker holding its listing
  int next_offer = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Event> events;
  std::atomic<bool> stop{false};
  bool over = false;  // finished or stopped: the library is not called again
  int used = 0;
  int refused = 0;
  std::string refusal_text;

  void Post(Event event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    changed.notify_all();
  }

  void WorkerMain(Worker &w) {
    auto &ftp = ftplib::Ftp();
    if (w.session != nullptr) {
      ftp.FtpUseSession(w.session);
      // Its first listing takes it to the start directory.
      const int code = LogInExtraConnection(run);
      if (code != 0) {
        ftp.FtpLocalClose();
        Post({Event::Kind::LoginFailed, w.id, ftplib::FtpResultText(code)});
        return;
      }
    }
    Post({Event::Kind::LoggedIn, w.id, {}});
    for (;;) {
      std::pair<int, std::string> job;
      {
        std::unique_lock lock(mutex);
        w.wake.wait(lock, [&] { return w.job.has_value() || w.finish || stop.load(); });
        if (stop.load() || !w.job) break;
        job = std::move(*w.job);
        w.job.reset();
      }
      auto file = std::make_unique<ListingFile>(ProgramDirFd(run), w.file_name);
      ListingOutcome outcome;
      if (file->Made())
        outcome = ListFromInside(way, job.second, w.file_path, w.at_start, [this] { return !stop.load(); });
      if (outcome.listed == Listed::Stop) w.alive = false;
      if (stop.load()) break;
      {
        std::lock_guard lock(mutex);
        w.file = std::move(file);
        w.outcome = outcome;
      }
      Post({Event::Kind::Listed, w.id, {}});
    }
    // A live extra connection stays logged in for the uploads (the run's
    // own one stays anyway); one that is gone is closed. A stopped one is
    // closed without a word by FtpFreeSession.
    if (w.session != nullptr && !stop.load() && !w.alive) ftp.FtpCloseConnection();
  }

  void AddWorker(Ftp4wSession *session) {
    auto w = std::make_unique<Worker>();
    w->id = static_cast<int>(workers.size());
    w->session = session;
    const std::string name = w->id == 0 ? std::string(kListingFileName) : "ftpdir" + std::to_string(w->id + 1) + ".tmp";
    w->file_name = RunFileName(run, name);
    w->file_path = (run.ProgramDir / name).string();
    w->at_start = session == nullptr && own_at_start;
    workers.push_back(std::move(w));
  }

  void HandleEvents() {
    std::deque<Event> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(events);
    }
    for (const Event &e : taken) {
      Worker &w = *workers[static_cast<std::size_t>(e.worker)];
      switch (e.kind) {
        case Event::Kind::LoggedIn:
          w.phase = Phase::Idle;
          ++used;
          break;
        case Event::Kind::LoginFailed:
          w.phase = Phase::Gone;
          ++refused;
          refusal_text = e.text;
          break;
        case Event::Kind::Listed:
          w.phase = Phase::Holding;
          holding[w.index] = &w;
          break;
      }
    }
  }

  Worker *FindIdle() {
    for (auto &w : workers)
      if (w->phase == Phase::Idle) return w.get();
    return nullptr;
  }

  bool AnyAlive() const {
    for (const auto &w : workers)
      if (w->phase != Phase::Gone) return true;
    return false;
  }

  // Hands out the directories from `from` on that are registered and to be
  // listed, in order, while connections are free.
  void Feed(int from) {
    const Inventory &remote = run.data.Remote;
    if (next_offer < from) next_offer = from;
    while (next_offer < remote.DirCount) {
      const std::string &dir = remote.Dirs[static_cast<std::size_t>(next_offer)];
      if (KeptWholeWithoutListing(run.data, dir)) {
        ++next_offer;
        continue;
      }
      Worker *idle = FindIdle();
      if (idle == nullptr) return;
      idle->phase = Phase::Busy;
      idle->index = next_offer;
      {
        std::lock_guard lock(mutex);
        idle->job.emplace(next_offer, dir);
        idle->wake.notify_all();
      }
      ++next_offer;
    }
  }

  // Waits for the workers; the extra connections that logged in and are
  // still there are left to the upload phase, the others are freed.
  void Join() {
    for (auto &w : workers)
      if (w->thread.joinable()) w->thread.join();
    HandleEvents();  // the logins that ended meanwhile
    for (auto &w : workers) {
      w->file.reset();
      if (w->id != 0) RemoveRunFile(ProgramDirFd(run), w->file_name);
      if (w->session == nullptr) continue;
      if (!stop.load() && w->alive && w->phase != Phase::Gone && w->phase != Phase::Starting)
        run.SpareSessions.push_back(w->session);
      else ftplib::Ftp().FtpFreeSession(w->session);
      w->session = nullptr;
    }
  }
};

ListingPool::ListingPool(Run &run, ListingWay way, bool at_start)
    : state_(std::make_unique<State>(run, std::move(way), at_start)) {
  run.StopListings = [this] { Stop(); };
}

ListingPool::~ListingPool() {
  Finish();
  state_->run.StopListings = nullptr;
}

bool ListingPool::Available() {
  const auto &ftp = ftplib::Ftp();
  return ftp.FtpNewSession != nullptr && ftp.FtpUseSession != nullptr && ftp.FtpFreeSession != nullptr;
}

void ListingPool::Start(int extra) {
  State &s = *state_;
  s.AddWorker(nullptr);
  for (int i = 0; i < extra; ++i) {
    Ftp4wSession *session = ftplib::Ftp().FtpNewSession();
    if (session == nullptr) break;
    s.AddWorker(session);
  }
  for (auto &w : s.workers) w->thread = std::thread([&s, worker = w.get()] { s.WorkerMain(*worker); });
}

std::optional<FetchedListing> ListingPool::Fetch(int index) {
  State &s = *state_;
  for (;;) {
    s.HandleEvents();
    s.Feed(index);
    if (const auto held = s.holding.find(index); held != s.holding.end()) {
      std::lock_guard lock(s.mutex);
      return FetchedListing{held->second->file.get(), held->second->outcome};
    }
    if (!s.AnyAlive()) return FetchedListing{nullptr, {Listed::Stop, FTP4W_ERR_NOT_CONNECTED, false}};
    s.run.view->ProcessMessages();
    if (s.run.DisconnectDone) return std::nullopt;
    std::unique_lock lock(s.mutex);
    s.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return !s.events.empty(); });
  }
}

void ListingPool::Release(int index) {
  State &s = *state_;
  const auto held = s.holding.find(index);
  if (held == s.holding.end()) return;
  State::Worker &w = *held->second;
  s.holding.erase(held);
  {
    std::lock_guard lock(s.mutex);
    w.file.reset();
  }
  w.phase = State::Phase::Idle;
  w.index = -1;
}

bool ListingPool::Finish() {
  State &s = *state_;
  if (s.over) return s.workers.empty() ? s.own_at_start : s.workers.front()->at_start;
  s.over = true;
  {
    std::lock_guard lock(s.mutex);
    for (auto &w : s.workers) {
      w->finish = true;
      w->wake.notify_all();
    }
  }
  s.Join();
  return s.workers.empty() ? s.own_at_start : s.workers.front()->at_start;
}

void ListingPool::Stop() {
  State &s = *state_;
  if (s.over) return;
  s.over = true;
  {
    std::lock_guard lock(s.mutex);
    s.stop.store(true);
    for (auto &w : s.workers) w->wake.notify_all();
  }
  auto &ftp = ftplib::Ftp();
  for (auto &w : s.workers) {
    if (w->session == nullptr) {
      ftp.FtpAbort();
    } else if (ftp.FtpUseSession(w->session) == 0) {
      ftp.FtpAbort();
      ftp.FtpUseSession(nullptr);
    }
  }
  s.Join();
}

int ListingPool::Used() const { return state_->used; }
int ListingPool::Asked() const { return static_cast<int>(state_->workers.size()); }
int ListingPool::Refused() const { return state_->refused; }
const std::string &ListingPool::RefusalText() const { return state_->refusal_text; }

}  // namespace tarnwell
