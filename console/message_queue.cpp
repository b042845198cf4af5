/*
 * Hands messages from the posting threads to the one reader, with a pipe beside the deque so that
 * the reader can sleep in poll. Post appends under the mutex and then writes a wake byte; Take
 * removes under the same mutex and signals room_ to blocked posters. A reader has to call
 * ClearWake before it drains with Take, since clearing afterwards could swallow the byte of a
 * message just posted.
 */
#include "console/message_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include "console/console_state.h"
#include "console/console_wnd_proc.h"

namespace gannet {
namespace {

bool CarriesText(unsigned message, uintptr_t wparam) {
  return message == MsgVerbose || (message == MsgListing && wparam == 0);
}

void SinkPost(void *, unsigned message, uintptr_t wparam, intptr_t lparam) { Queue().Post(message, wparam, lparam); }

void SinkPump(void *) { PumpFromLibrary(); }

// Constructed before main, so it outlives the exit step that unloads the
// library (and with it the worker thread that may still post).
MessageQueue g_queue;
const FtpSink kConsoleSink = {nullptr, &SinkPost, &SinkPump};

}  // namespace

MessageQueue &Queue() { return g_queue; }
const FtpSink *ConsoleWindow() { return &kConsoleSink; }

MessageQueue::MessageQueue() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
}

MessageQueue::~MessageQueue() {
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

void MessageQueue::Post(unsigned message, uintptr_t wparam, intptr_t lparam) {
  PostedMessage m;
  m.message = message;
  m.wparam = wparam;
  if (CarriesText(message, wparam)) {
    const char *text = reinterpret_cast<const char *>(lparam);
    if (text != nullptr) m.text = text;
  } else {
    m.lparam = lparam;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Only the reader makes room, so it would wait for itself forever.
    if (std::this_thread::get_id() != reader_) {
      room_.wait(lock, [&] {
        // An empty queue takes a text of any size; a 5 MiB line would otherwise never fit under
        // the 4 MiB limit.
        return !waiting_ || messages_.empty() ||
               (messages_.size() < kMaxMessages && text_bytes_ + m.text.size() <= kMaxTextBytes);
      });
    }
    // Counted before the move, which may empty m.text.
    text_bytes_ += m.text.size();
    messages_.push_back(std::move(m));
  }
  if (wake_write_ >= 0) {
    const char byte = 1;
    // A full pipe already wakes the reader; nothing is lost by skipping.
    [[maybe_unused]] ssize_t n = write(wake_write_, &byte, 1);
  }
}

bool MessageQueue::Take(PostedMessage &out) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (messages_.empty()) return false;
    out = std::move(messages_.front());
    messages_.pop_front();
    text_bytes_ -= out.text.size();
  }
  room_.notify_all();
  return true;
}

void MessageQueue::SetWaiting(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = on;
  }
  room_.notify_all();
}

void MessageQueue::ClearWake() {
  if (wake_read_ < 0) return;
  char buffer[256];
  // The pipe is non-blocking, so the read fails once it is empty and ends the loop.
  while (read(wake_read_, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace gannet
