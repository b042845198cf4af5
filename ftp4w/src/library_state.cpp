#include "library_state.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "session.h"

namespace ftp4w::detail {
namespace {

// Never destroyed: a program may run its unload step from an exit handler
// after this library's static objects would have been destroyed, or end
// from inside the pump while a call is still on the stack.
struct Shared {
  std::mutex mutex;
  std::shared_ptr<Session> session;
  std::vector<std::shared_ptr<Session>> extra;
};
Shared &State() {
  static Shared *const state = new Shared;
  return *state;
}
// Static storage: the record stays valid as long as the library is loaded.
Ftp4wTask g_task{};
Ftp4wData g_data{sizeof(Ftp4wData), nullptr, 0, {0, 0, 0, 0}, {0}, 0};

// A thread that chose an extra session keeps to it; once that session is
// freed its calls find none rather than falling back to another one. The
// choice is an address looked up among the live sessions (initial-exec and
// trivially destructible: see the worker flag in session.cpp).
thread_local bool t_chosen __attribute__((tls_model("initial-exec"))) = false;
thread_local const void *t_session __attribute__((tls_model("initial-exec"))) = nullptr;

std::shared_ptr<Session> FindExtraLocked(const void *handle) {
  for (const auto &s : State().extra)
    if (s.get() == handle) return s;
  return nullptr;
}

}  // namespace

std::shared_ptr<Session> CurrentSession() {
  std::lock_guard lock(State().mutex);
  if (t_chosen) return FindExtraLocked(t_session);
  return State().session;
}

std::shared_ptr<Session> MainSession() {
  std::lock_guard lock(State().mutex);
  return State().session;
}

void AddExtraSession(std::shared_ptr<Session> session) {
  std::lock_guard lock(State().mutex);
  State().extra.push_back(std::move(session));
}

std::shared_ptr<Session> FindExtraSession(const void *handle) {
  std::lock_guard lock(State().mutex);
  return FindExtraLocked(handle);
}

std::shared_ptr<Session> RemoveExtraSession(const void *handle) {
  std::lock_guard lock(State().mutex);
  auto &extra = State().extra;
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    if (it->get() != handle) continue;
    std::shared_ptr<Session> found = std::move(*it);
    extra.erase(it);
    return found;
  }
  return nullptr;
}

void SelectSession(const std::shared_ptr<Session> &session) {
  t_chosen = session != nullptr;
  t_session = session.get();
}

void InstallSession(std::shared_ptr<Session> session) {
  std::lock_guard lock(State().mutex);
  State().session = std::move(session);
  g_task.next = nullptr;
  g_task.process_id = static_cast<long>(getpid());
  g_task.connected = 0;
  g_data.first_task = &g_task;
}

std::shared_ptr<Session> RemoveSession() {
  std::vector<std::shared_ptr<Session>> extra;
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(State().mutex);
    g_data.first_task = nullptr;
    g_task.connected = 0;
    extra = std::move(State().extra);
    State().extra.clear();
    session = std::move(State().session);
  }
  for (const auto &s : extra) s->Retire();
  return session;
}

const Ftp4wData *DataRecord() { return &g_data; }

void PublishConnected(const SocketAddress &peer) {
  std::lock_guard lock(State().mutex);
  g_data.address_family = peer.Family() == AF_INET6 ? 6 : 4;
  std::memset(g_data.ipv4, 0, sizeof g_data.ipv4);
  peer.Ipv4Bytes(g_data.ipv4);
  const std::string text = peer.HostText();
  std::memset(g_data.address_text, 0, sizeof g_data.address_text);
  std::memcpy(g_data.address_text, text.data(), std::min(text.size(), sizeof g_data.address_text - 1));
  g_data.port = peer.Port();
  g_task.connected = 1;
}

void PublishClosed() {
  std::lock_guard lock(State().mutex);
  g_data.address_family = 0;
  std::memset(g_data.ipv4, 0, sizeof g_data.ipv4);
  std::memset(g_data.address_text, 0, sizeof g_data.address_text);
  g_data.port = 0;
  g_task.connected = 0;
}

}  // namespace ftp4w::detail
