#include "toolkit/console.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/activity_log.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/platform/local_terminal.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"

namespace kivo {

namespace {

constexpr int kSliceMs = kTimeSliceMs;
constexpr std::uint8_t kBar = 0xB3;
constexpr std::uint8_t kLinuxHost = 7;

bool SerialSide(Toolkit& tk) {
  return tk.call.baud != 0 && tk.line != nullptr;
}

std::uint16_t LineStatus(Toolkit& tk) {
  return SerialSide(tk) ? tk.line->SerialStatus() : 0;
}

void PaintSoon(Toolkit& tk) {
  if (tk.terminal) tk.terminal->PaintIfDue(tk.clock.MonotonicMs());
}

bool KeyboardHasKey(Toolkit& tk) {
  return tk.keyboard && tk.keyboard->Peek().has_value();
}

// Waits at most maxMs for input from either side. forKey: return at once when input is
// already waiting (GetKey takes it). Otherwise input that nobody has taken yet does not cut the
// wait short: it is taken in from the system first, so that its descriptor is not ready all the
// time and a pause never spins. True when input is waiting afterwards.
bool WaitSlice(Toolkit& tk, bool forKey, int maxMs) {
  if (tk.terminal) tk.terminal->Paint();
  if (tk.line) {
    tk.line->Flush();
    if (!forKey) tk.line->SerialStatus();  // takes in what came, notes a hang-up
  }
  bool lineData = tk.line && tk.line->DataBuffered();
  bool keyData = tk.keyboard && (forKey ? tk.keyboard->KeyBuffered() : KeyboardHasKey(tk));
  if (forKey && (lineData || keyData)) return true;

  pollfd fds[4];
  int n = 0;
  if (tk.line && !lineData) n += tk.line->WaitDescriptors(fds + n, 2);
  if (tk.keyboard && !keyData) n += tk.keyboard->WaitDescriptors(fds + n, 4 - n);
  int timeout = std::max(0, maxMs);
  if (tk.keyboard) {
    int due = tk.keyboard->PendingMs();
    if (due >= 0) timeout = std::min(timeout, due);
  }
  int ready = tk.clock.WaitReady(n > 0 ? fds : nullptr, n, timeout);
  if (ready < 0) tk.clock.SleepMs(timeout);  // a descriptor gone bad: still never spin
  if (!forKey) return ready > 0;
  return ready > 0 || (tk.keyboard && tk.keyboard->KeyBuffered()) ||
         (tk.line && tk.line->DataBuffered());
}

std::uint32_t HostFreeMemoryKb() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  unsigned long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "MemAvailable: %lu kB", &kb) == 1) break;
  }
  std::fclose(f);
  return static_cast<std::uint32_t>(kb);
}

// The free-memory figure of the status line, read from the system at most once a second.
std::uint32_t FreeMemoryFigure(Toolkit& tk) {
  constexpr std::int64_t kMemoryReadMs = 1000;
  auto& c = tk.console;
  std::int64_t now = tk.clock.MonotonicMs();
  if (!c.memoryKnown || now - c.memoryReadMs >= kMemoryReadMs || now < c.memoryReadMs) {
    c.memoryKb = c.freeMemoryKb ? c.freeMemoryKb() : HostFreeMemoryKb();
    c.memoryReadMs = now;
    c.memoryKnown = true;
  }
  return c.memoryKb;
}

[[noreturn]] void EndWithMessage(Toolkit& tk, std::string_view message) {
  tk.console.ending = true;  // the end is under way: no second minute change starts it again
  PutBlankLines(tk, 2);
  SetColour(tk, 12);
  PutLine(tk, message);
  PauseSeconds(tk, 3);
  tk.settings.exitCode = exitcode::kTimeUp;
  HangUp(tk);
  EndCall(tk);
}

void RedrawIfHome(Toolkit& tk) {
  if (tk.screen.cursorColumn() == 1 && tk.screen.cursorRow() == 1) DrawStatusLine(tk);
}

}  // namespace

// --- Output -----------------------------------------------------------------------------------

bool CarrierPresent(Toolkit& tk) {
  return (LineStatus(tk) & linestatus::kCarrier) != 0;
}

void SendRemote(Toolkit& tk, std::uint8_t byte) {
  if (!CarrierPresent(tk)) return;
  for (;;) {
    CheckConnection(tk);
    std::uint16_t status = LineStatus(tk);
    if ((status & linestatus::kCarrier) == 0) return;  // gone while carrier loss is ignored
    if (status & linestatus::kRoom) break;
    WaitSlice(tk, false, kSliceMs);
  }
  tk.line->SerialSend(byte);
}

void SendRemoteText(Toolkit& tk, std::string_view text) {
  for (char c : text) SendRemote(tk, static_cast<std::uint8_t>(c));
}

void SendRemoteLine(Toolkit& tk, std::string_view text) {
  SendRemoteText(tk, text);
  SendRemote(tk, 10);
  SendRemote(tk, 13);
}

void PutChar(Toolkit& tk, std::uint8_t byte) {
  if (byte != 7) tk.screen.Write(byte);
  SendRemote(tk, byte);
  RedrawIfHome(tk);
  PaintSoon(tk);
}

void PutText(Toolkit& tk, std::string_view text) {
  SendRemoteText(tk, text);
  tk.screen.Write(text);
  RedrawIfHome(tk);
  PaintSoon(tk);
}

void PutLine(Toolkit& tk, std::string_view text) {
  PutText(tk, text);
  PutChar(tk, 10);
  PutChar(tk, 13);
}

void PutBlankLines(Toolkit& tk, int n) {
  for (int i = 0; i < n; ++i) PutLine(tk, "");
}

void SetColour(Toolkit& tk, std::uint8_t attribute) {
  if (tk.call.graphics != GraphicsMode::Ansi) return;
  std::string seq = "\x1b[0;";
  if (attribute & 0x80) seq += "5;";
  if (attribute & 0x08) seq += "1;";
  seq += '4';
  seq += AnsiColourDigit(attribute >> 4);
  seq += ";3";
  seq += AnsiColourDigit(attribute);
  seq += 'm';
  SendRemoteText(tk, seq);
  tk.screen.SetAttribute(attribute);
}

void ClearScreen(Toolkit& tk) {
  switch (tk.call.graphics) {
    case GraphicsMode::Ascii:
      SendRemote(tk, 12);
      break;
    case GraphicsMode::Ansi:
      // Erase and home: an ANSI-BBS terminal homes the cursor on the erase alone, a VT100-like
      // one leaves it where it was, and the door's screens are drawn from row 1.
      SendRemoteText(tk, "\x1b[2J\x1b[H");
      break;
    case GraphicsMode::Rip:
      SendRemoteLine(tk, "");
      SendRemoteLine(tk, "!|*");
      SendRemoteLine(tk, "");
      break;
  }
  tk.screen.ClearWindow();
  DrawStatusLine(tk);
  PaintSoon(tk);
}

void ClearLine(Toolkit& tk) {
  static const std::string kBlanks(79, ' ');
  PutChar(tk, 13);
  if (tk.call.graphics == GraphicsMode::Ansi) {
    SendRemoteText(tk, "\x1b[K");
    tk.screen.Write(kBlanks);
    tk.screen.Write(13);
  } else {
    tk.screen.Write(kBlanks);
    SendRemoteText(tk, kBlanks);
    PutChar(tk, 13);
  }
  PaintSoon(tk);
}

void MoveCursor(Toolkit& tk, int column, int row) {
  if (tk.call.graphics != GraphicsMode::Ansi) return;
  tk.screen.MoveTo(column, row);
  SendRemoteText(tk, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  RedrawIfHome(tk);
  PaintSoon(tk);
}

void SaveLocalScreen(Toolkit& tk) {
  tk.screen.Save();
  tk.screen.ClearWindow();
  PaintSoon(tk);
}

void RestoreLocalScreen(Toolkit& tk) {
  tk.screen.RestoreSaved();
  PaintSoon(tk);
}

std::string StatusLineText(Toolkit& tk) {
  std::string text = tk.settings.statusPrefix;
  text += PadRight(tk.settings.statusText, 11);
  text += static_cast<char>(kBar);
  text += BlankPadNumber(tk.call.minutesLeft, 4);
  text += ' ';
  text += static_cast<char>(kBar);
  text += tk.settings.hostCode;
  text += static_cast<char>(kBar);
  text += BlankPadNumber(std::min<std::uint32_t>(FreeMemoryFigure(tk), 999), 3);
  text += "k ";
  if (text.size() > 80) text.resize(80);
  return text;
}

void DrawStatusLine(Toolkit& tk) {
  if (tk.settings.doorName.empty()) return;
  std::string text = StatusLineText(tk);
  text.resize(80, ' ');
  for (int c = 1; c <= LocalScreen::kColumns; ++c) {
    tk.screen.PutCell(LocalScreen::kRows, c, static_cast<std::uint8_t>(text[c - 1]), 0x70);
  }
  PaintSoon(tk);
}

void SerialWaitSent(Toolkit& tk) {
  if (SerialSide(tk)) tk.line->SerialWaitSent();
}

void DrainOutput(Toolkit& tk) {
  if (!CarrierPresent(tk)) return;
  std::int32_t start = SecondsSinceMidnight(tk.clock);
  for (;;) {
    tk.line->SerialWaitSent();
    WaitSlice(tk, false, kSliceMs);
    std::uint16_t status = LineStatus(tk);
    if ((status & linestatus::kCarrier) == 0 || (status & linestatus::kEmpty)) return;
    if (std::abs(SecondsSinceMidnight(tk.clock) - start) > 10) return;
  }
}

bool HangUp(Toolkit& tk) {
  if (!CarrierPresent(tk)) return true;
  // Toggling DTR only where lowering it can end the connection; elsewhere it would only wait.
  if (tk.line->DtrHangsUp()) {
    for (int i = 1;; ++i) {
      tk.line->SerialSetDtr(false);
      PauseMilliseconds(tk, i * 100);
      tk.line->SerialSetDtr(true);
      PauseMilliseconds(tk, i * 100);
      if (!CarrierPresent(tk) || i > 5) break;
    }
  }
  if (tk.line->HasModem()) {
    for (int i = 0; i < 3 && CarrierPresent(tk); ++i) {
      DrainOutput(tk);
      PauseSeconds(tk, 2);
      PutText(tk, "+++");
      DrainOutput(tk);
      PauseSeconds(tk, 2);
      PutLine(tk, "ATH");
      if (CarrierPresent(tk)) PauseSeconds(tk, 2);
    }
  }
  return !CarrierPresent(tk);
}

void EndCall(Toolkit& tk) {
  tk.console.ending = true;
  tk.screen.SetAttribute(15);
  DrainOutput(tk);
  PauseSeconds(tk, 1);
  if (SerialSide(tk)) tk.line->SerialDeinit();
  tk.screen.SetWindow(1, LocalScreen::kRows);
  tk.screen.ClearWindow();
  if (tk.terminal) tk.terminal->Release();
  tk.console.ending = false;
  TerminateDoor(tk, tk.settings.exitCode);
}

void LocalWrite(Toolkit& tk, std::string_view text) {
  tk.screen.Write(text);
  PaintSoon(tk);
}

void LocalWriteLine(Toolkit& tk, std::string_view text) {
  tk.screen.Write(text);
  tk.screen.Write("\r\n");
  PaintSoon(tk);
}

// --- Input ------------------------------------------------------------------------------------

bool RemoteCharReady(Toolkit& tk) {
  CheckConnection(tk);
  std::uint16_t status = LineStatus(tk);
  if ((status & linestatus::kCarrier) == 0) return false;
  ProtocolInputFilter& filter = tk.protocolInput;
  if (!filter.armed() && !filter.KeyWaiting()) return (status & linestatus::kDataWaiting) != 0;
  // After a transfer: what came goes through the filter a byte at a time, up to the first byte
  // that is the caller's own; the rest stays on the line.
  const std::int64_t now = tk.clock.MonotonicMs();
  filter.Tick(now);
  while (filter.armed() && !filter.KeyWaiting() &&
         (tk.line->DataBuffered() || (LineStatus(tk) & linestatus::kDataWaiting) != 0)) {
    filter.Take(tk.line->SerialReceive(), now);
  }
  // A repeated end frame is answered at once: the caller's program waits for it.
  if (const std::string answers = filter.TakeAnswers(); !answers.empty()) {
    tk.line->SendBytes(reinterpret_cast<const std::uint8_t*>(answers.data()), answers.size());
    tk.line->Flush();
  }
  return filter.KeyWaiting() || (LineStatus(tk) & linestatus::kDataWaiting) != 0;
}

std::uint8_t ReadRemoteChar(Toolkit& tk) {
  if (!CarrierPresent(tk)) return 0;
  while (!RemoteCharReady(tk)) {
    if (!CarrierPresent(tk)) return 0;
    WaitSlice(tk, false, kSliceMs);
  }
  if (tk.protocolInput.KeyWaiting()) return tk.protocolInput.NextKey();
  return tk.line->SerialReceive();
}

bool KeyReady(Toolkit& tk) {
  return CheckLocalKeys(tk) || RemoteCharReady(tk);
}

std::uint8_t GetKey(Toolkit& tk) {
  // The first look is immediate; after each empty look the gap grows by one time slice, up to
  // keyWaitSpinLimit slices (at least one, so that waiting never spins).
  int maxLimit = std::max<int>(1, tk.settings.keyWaitSpinLimit);
  int limit = 0;
  int counter = 0;
  for (;;) {
    if (++counter > limit) {
      counter = 0;
      if (KeyReady(tk)) break;
      if (limit < maxLimit) ++limit;
    } else if (WaitSlice(tk, true, kSliceMs)) {
      counter = limit;  // input came: look at once
    }
  }
  tk.settings.idleMinutes = 0;
  if (CheckLocalKeys(tk)) return tk.keyboard->Take()->ch;
  return ReadRemoteChar(tk);
}

// --- Supervision ------------------------------------------------------------------------------

void CheckConnection(Toolkit& tk) {
  if (tk.console.ending) return;
  CheckTime(tk);
  CheckLocalKeys(tk);
  if (tk.settings.ignoreCarrierLoss) return;
  if (tk.call.baud == 0) {
    // A local call has no carrier to lose, but when the door's own input ends nobody is left.
    if (!(tk.keyboard && tk.keyboard->AtEnd())) return;
  } else if (CarrierPresent(tk)) {
    return;
  }
  LogLine(tk, 'C',
          std::string(tk.call.baud == 0 ? "The local call's input ended" : "Carrier lost") +
              (tk.activity.empty() ? "" : " " + tk.activity));
  LocalWriteLine(tk, "CARRIER LOST. Program Exiting.");
  tk.settings.exitCode = exitcode::kCarrierLost;
  EndCall(tk);
}

void CheckTime(Toolkit& tk) {
  if (tk.console.ending) return;
  int minute = CurrentMinute(tk.clock);
  if (minute == tk.settings.lastMinute) return;
  tk.settings.lastMinute = static_cast<std::uint16_t>(minute);
  if (tk.call.minutesLeft > 0) --tk.call.minutesLeft;
  DrawStatusLine(tk);
  if (tk.settings.idleCheck) {
    ++tk.settings.idleMinutes;
    if (tk.settings.idleMinutes == 4) {
      for (int i = 0; i < 6; ++i) {
        SendRemote(tk, 7);
        if (tk.call.baud == 0) tk.screen.Bell();
      }
    }
    if (tk.settings.idleMinutes > 5) {
      EndWithMessage(tk, "Sorry, you have been disconnected due to excessive idle time.");
    }
  }
  if (tk.call.minutesLeft == 0) {
    EndWithMessage(tk, "Sorry, you have exceeded your time limit for today.");
  }
}

void FailLocally(Toolkit& tk, std::string_view message, int code) {
  LocalWriteLine(tk, message);
  PauseSeconds(tk, 3);
  TerminateDoor(tk, code);
}

void PauseSeconds(Toolkit& tk, int seconds) {
  if (seconds <= 0) return;
  if (seconds >= 1000) seconds /= 1000;
  int last = tk.clock.Now().second;
  int counted = 0;
  while (counted < seconds) {
    WaitSlice(tk, false, kSliceMs);
    int now = tk.clock.Now().second;
    if (now != last) {
      last = now;
      ++counted;
    }
  }
}

void PauseMilliseconds(Toolkit& tk, int ms) {
  std::int64_t end = tk.clock.MonotonicMs() + ms;
  for (;;) {
    std::int64_t left = end - tk.clock.MonotonicMs();
    if (left <= 0) return;
    WaitSlice(tk, false, static_cast<int>(std::min<std::int64_t>(left, kSliceMs)));
  }
}

void ReleaseTimeSlice(Toolkit& tk) {
  WaitSlice(tk, false, kSliceMs);
}

void DetectMultitasker(Toolkit& tk) {
  // The host is Linux itself, which takes the processor back whenever the door waits in poll.
  tk.settings.multitasker = kLinuxHost;
  tk.settings.hostCode = "LX";
}

}  // namespace kivo
