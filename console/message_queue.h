// The queue between the library and Gannet's main thread. The library may
// post from its worker thread; the main thread drains the queue while it
// writes, waits for a transfer, or waits at the prompt.
//
// The queue is bounded: a worker that posts into a full queue waits until
// the main thread has taken messages (an endless listing shown on a
// terminal that is not read, Ctrl+S or a slow link, holds the worker, not
// memory). The main thread itself never waits here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace gannet {

struct PostedMessage {
  unsigned message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;  // the code, for messages that carry no text
  std::string text;     // a copy of the line, for messages that carry one
};

class MessageQueue {
 public:
  static constexpr std::size_t kMaxMessages = 1024;
  static constexpr std::size_t kMaxTextBytes = 4 * 1024 * 1024;

  // The thread that constructs the queue is the one that takes from it.
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue &) = delete;
  MessageQueue &operator=(const MessageQueue &) = delete;

  // Called from any thread. The text behind lparam is copied at once: it is
  // valid only during the library's post call. Another thread waits while
  // the queue is full.
  void Post(unsigned message, uintptr_t wparam, intptr_t lparam);
  // Off while the main thread waits for the worker in the library (the
  // abort): posts then go in without waiting.
  void SetWaiting(bool on);
  // Takes the oldest message; false when none is waiting.
  bool Take(PostedMessage &out);
  // Readable whenever a message was posted since the last ClearWake.
  int WakeFd() const { return wake_read_; }
  void ClearWake();

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<PostedMessage> messages_;
  std::size_t text_bytes_ = 0;
  bool waiting_ = true;
  std::thread::id reader_ = std::this_thread::get_id();
  int wake_read_ = -1;
  int wake_write_ = -1;
};

MessageQueue &Queue();

}  // namespace gannet
