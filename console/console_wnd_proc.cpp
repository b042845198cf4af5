#include "console/console_wnd_proc.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "console/console_state.h"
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

std::string ShownText(const std::string &text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\t' || (u >= 0x20 && u != 0x7f)) shown.push_back(c);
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
  if (ftp.FtpAbort) ftp.FtpAbort();
  if (ftp.FtpFlush) State().LastResult = ftp.FtpFlush();
}

void HandleInterrupt() {
  g_ending = true;
  Terminal &t = Terminal::Get();
  t.Restore();
  auto &ftp = ftplib::Ftp();
  if (ftp.FtpAbort) ftp.FtpAbort();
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
