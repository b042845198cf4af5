// The queue between the library and Gannet's main thread. The library may
// post from its worker thread; the main thread drains the queue while it
// writes, waits for a transfer, or waits at the prompt.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace gannet {

struct PostedMessage {
  unsigned message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;  // the code, for messages that carry no text
  std::string text;     // a copy of the line, for messages that carry one
};

class MessageQueue {
 public:
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue &) = delete;
  MessageQueue &operator=(const MessageQueue &) = delete;

  // Called from any thread. The text behind lparam is copied at once: it is
  // valid only during the library's post call.
  void Post(unsigned message, uintptr_t wparam, intptr_t lparam);
  // Takes the oldest message; false when none is waiting.
  bool Take(PostedMessage &out);
  // Readable whenever a message was posted since the last ClearWake.
  int WakeFd() const { return wake_read_; }
  void ClearWake();

 private:
  std::mutex mutex_;
  std::deque<PostedMessage> messages_;
  int wake_read_ = -1;
  int wake_write_ = -1;
};

MessageQueue &Queue();

}  // namespace gannet
