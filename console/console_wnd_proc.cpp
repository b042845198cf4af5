#include "console/console_wnd_proc.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "console/console_state.h"
#include "console/download_file.h"
#include "console/terminal.h"
#include "ftplib/ftp_binding.h"

namespace gannet {
namespace {

constexpr int kEscapeKey = 27;
constexpr int kControlCKey = 3;
// After Escape the library ends the transfer with its own end message; if
// that never comes, the wait ends anyway after this long.
constexpr auto kAbortGrace = std::chrono::seconds(5);

std::thread::id g_console_thread;
bool g_dispatching = false;
// Set once Ctrl+C has begun the ending: the exit step that unloads the
// library pumps again (its QUIT), and that pump must not start a second end.
bool g_ending = false;

void ShowVerbose(const std::string &text) {
  Terminal &t = Terminal::Get();
  if (t.Column() != 0) t.WriteLineBreak();
  t.Write(ShownText(text));
  if (!text.empty() && text.back() != '\n') t.WriteLineBreak();
}

}  // namespace

namespace {

bool IsContinuation(const std::string &text, std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
  if (at >= text.size()) return false;
  const unsigned char u = static_cast<unsigned char>(text[at]);
  return u >= low && u <= high;
}

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629), or 0
// when the bytes there are no such sequence.
std::size_t Utf8Length(const std::string &text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead >= 0xC2 && lead <= 0xDF) return IsContinuation(text, at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return IsContinuation(text, at + 1, low, high) && IsContinuation(text, at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return IsContinuation(text, at + 1, low, high) && IsContinuation(text, at + 2) && IsContinuation(text, at + 3) ? 4
                                                                                                                   : 0;
  }
  return 0;
}

}  // namespace

std::string ShownText(const std::string &text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x80) {
      if (u == '\n' || u == '\t' || (u >= 0x20 && u != 0x7f)) shown.push_back(static_cast<char>(u));
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) {
      // A byte of some 8-bit character set: the C1 controls (0x80-0x9F) can
      // start escape sequences on a terminal and go; the others stay.
      if (u >= 0xA0) shown.push_back(static_cast<char>(u));
      ++i;
      continue;
    }
    // U+0080..U+009F, the same controls written in UTF-8.
    const bool c1 = length == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (!c1) shown.append(text, i, length);
    i += length;
  }
  return shown;
}

void SetConsoleThread() { g_console_thread = std::this_thread::get_id(); }

void ConsoleWndProc(const PostedMessage &message) {
  ConsoleState &state = State();
  switch (message.message) {
    case MsgVerbose: ShowVerbose(message.text); break;
    case MsgListing:
      if (message.wparam == 1) {
        state.LastResult = static_cast<int>(message.lparam);
        state.TransferDone = true;
      } else {
        Terminal::Get().WriteLine(ShownText(message.text));
      }
      break;
    case MsgTransfer:
      if (message.wparam == 1) {
        state.LastResult = static_cast<int>(message.lparam);
        state.TransferDone = true;
      } else {
        Terminal::Get().Write("*");
      }
      break;
    default: break;
  }
}

void DispatchPendingMessages() {
  if (g_dispatching) return;
  g_dispatching = true;
  Queue().ClearWake();  // before taking: a later post wakes the next wait
  PostedMessage message;
  while (Queue().Take(message)) ConsoleWndProc(message);
  g_dispatching = false;
}

void PumpFromLibrary() {
  if (std::this_thread::get_id() != g_console_thread) return;
  if (!g_ending && Terminal::Get().InterruptRequested()) HandleInterrupt();
  DispatchPendingMessages();
}

void HandleEscape() {
  auto &ftp = ftplib::Ftp();
  // FtpAbort waits for the worker, which may be waiting for room in the
  // queue: it may post freely until the abort is over.
  Queue().SetWaiting(false);
  ftplib::CallFtp(ftp.FtpAbort);
  if (ftp.FtpFlush) State().LastResult = ftp.FtpFlush();
  Queue().SetWaiting(true);
}

void HandleInterrupt() {
  g_ending = true;
  Queue().SetWaiting(false);  // the worker must not wait for a reader that is leaving
  Terminal &t = Terminal::Get();
  t.Restore();
  ftplib::CallFtp(ftplib::Ftp().FtpAbort);
  // The program ends here, past the download's own clean-up.
  DownloadFile::DiscardUnfinished();
  if (!t.EndQuietly()) {
    t.WriteLineBreak();
    t.WriteLine("### Disconnecting ###");
  }
  std::exit(0);  // the exit step unloads the library
}

void WaitForEnd() {
  Terminal &t = Terminal::Get();
  ConsoleState &state = State();
  t.BeginKeyMode();
  bool aborted = false;
  auto give_up_at = std::chrono::steady_clock::time_point::max();
  for (;;) {
    DispatchPendingMessages();
    if (state.TransferDone) break;
    int timeout_ms = -1;
    if (aborted) {
      const auto left = give_up_at - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) {
        state.LastResult = -1;  // aborted; the library never sent its end
        break;
      }
      timeout_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
    }
    const int key = t.WaitForEvent(timeout_ms);
    if (t.InterruptRequested() || key == kControlCKey) HandleInterrupt();
    if (key == kEscapeKey) {
      HandleEscape();
      if (!aborted) {
        aborted = true;
        give_up_at = std::chrono::steady_clock::now() + kAbortGrace;
      }
    }
  }
  t.EndKeyMode();
}

}  // namespace gannet
