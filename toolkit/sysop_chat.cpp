/*
 * Acts on the sysop's extended keys and runs the chat between sysop and caller. The chat polls the
 * line and the local keyboard in one loop, and both sides type into a single shared line buffer
 * that is wrapped at 79 characters. The loop reads keys through CheckLocalKeys, so extended keys
 * still work during a chat and may even start a shell. For that reason the chat keeps its own copy
 * of the screen, and switches chatAllowed off so that it cannot be started inside itself. Minutes,
 * idle check and screen are put back at the end.
 */
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "toolkit/console.h"
#include "toolkit/external.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/sysop_keys.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

constexpr std::uint8_t kCallerColour = 11;  // light cyan
constexpr std::uint8_t kSysopColour = 14;   // yellow
constexpr std::size_t kChatWidth = 79;

// The value -1, meaning no key, is refused here, as are backspace and Escape, which the chat loop
// handles separately.
bool IsChatCharacter(int byte) {
  return byte == 13 || (byte >= 32 && byte <= 127);
}
bool WrapsHere(char c) {
  return c == ' ' || c == ',' || c == '/' || c == ';';
}

void RubOut(Toolkit& tk) {
  PutText(tk, "\b \b");
}

// The minute count is put back after the shell, so the caller does not pay for the time spent in
// it.
void Shell(Toolkit& tk) {
  std::uint16_t minutes = tk.call.minutesLeft;
  std::string dir = WorkingDirectory();
  RunExternal(tk, "");
  if (!dir.empty() && chdir(dir.c_str()) != 0) {
    // The directory is gone; the door goes on where the shell left it.
  }
  tk.call.minutesLeft = minutes;
  DrawStatusLine(tk);
}

// The caller's screen again, from the local screen as it was when the chat began.
void RedrawCallerScreen(Toolkit& tk, const LocalScreen::Image& saved, int column, int row) {
  // Rows and columns count from 1 while the image is a flat array from 0: row 5, column 10 is
  // element 4 * 80 + 9 = 329.
  auto cell = [&](int r, int c) { return saved[(r - 1) * LocalScreen::kColumns + (c - 1)]; };
  bool ansi = tk.call.graphics == GraphicsMode::Ansi;
  if (ansi) {
    // Written to the local screen only; SysopChat removes it again when it restores the saved
    // image.
    LocalWrite(tk, " * Redrawing remote screen");
    SendRemoteText(tk, "VT3102  ");
    SendRemoteText(tk, "\x1b[0m\x1b[2J\f");
    // Matches the attribute that the reset just sent leaves on the caller's side, so a colour
    // change goes out only where a cell differs from the one before.
    int colour = 7;
    for (int r = 1; r <= 24; ++r) {
      // Column 80 is left out because many terminals wrap on their own once it is written, which
      // would add to the line breaks sent here.
      for (int c = 1; c <= 79; ++c) {
        Cell saved = cell(r, c);
        if (saved.attr != colour) {
          SetColour(tk, saved.attr);
          colour = saved.attr;
        }
        SendRemote(tk, saved.ch);
      }
      // No line break after row 24, which would scroll a 24-line terminal by one row.
      if (r < 24) SendRemoteText(tk, "\n\r");
    }
    return;
  }
  SendRemoteText(tk, "VT3102  ");
  ClearScreen(tk);
  for (int r = 1; r <= row; ++r) {
    std::string text;
    for (int c = 1; c <= 79; ++c) text.push_back(static_cast<char>(cell(r, c).ch));
    if (r < row) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      PutLine(tk, text);
    } else {
      // The cursor column counts from 1, so column 6 keeps five characters and the cursor ends up
      // where it was.
      text.resize(static_cast<std::size_t>(std::clamp(column - 1, 0, 79)));
      PutText(tk, text);
    }
  }
}

}  // namespace

void CarryOutSysopKey(Toolkit& tk, std::uint8_t scanCode) {
  switch (scanCode) {
    case scancode::kAltH:
      // Set before the call is ended, so that the door leaves with this code.
      tk.settings.exitCode = exitcode::kSysopHungUp;
      HangUp(tk);
      EndCall(tk);
    case scancode::kAltJ:
      if (tk.settings.shellKeyAllowed) Shell(tk);
      break;
    case scancode::kAltC:
      if (tk.settings.chatAllowed) SysopChat(tk);
      break;
    case scancode::kUp:
    case scancode::kDown: {
      std::uint16_t& minutes = tk.call.minutesLeft;
      if (scanCode == scancode::kUp) {
        if (minutes >= 1000) break;
        // Six minutes are added because CheckTime takes one off: 45 becomes 51, then 50. The limit
        // is tested beforehand, so 999 can still reach 1004.
        minutes = static_cast<std::uint16_t>(minutes + 6);
      } else {
        if (minutes == 0) break;
        // Four minutes are taken here and one by CheckTime: 45 goes to 41, then 40. From 5 the
        // count goes to 1 and then 0, which ends the call.
        minutes = static_cast<std::uint16_t>(minutes > 4 ? minutes - 4 : 0);
      }
      // CheckTime counts one minute at once: the net change is five minutes, the status line
      // shows it, and a call left with none ends with the time-limit message.
      tk.settings.lastMinute = 100;
      // No clock minute equals 100, so CheckTime sees a new minute whatever the time is.
      CheckTime(tk);
      break;
    }
    default:
      break;
  }
}

void SysopChat(Toolkit& tk) {
  int column = tk.screen.cursorColumn();
  int row = tk.screen.cursorRow();
  bool idleCheck = tk.settings.idleCheck;
  std::uint16_t minutes = tk.call.minutesLeft;
  LocalScreen::Image saved = tk.screen.image();
  SaveLocalScreen(tk);
  tk.settings.idleCheck = false;
  tk.settings.chatAllowed = false;

  SerialWaitSent(tk);
  SetColour(tk, 15);
  ClearScreen(tk);
  PutLine(tk, " * Sysop chat started");
  PutBlankLines(tk, 1);

  std::string buffer;
  // Matches neither side's colour, so the first character typed sets one.
  int colour = -1;
  for (;;) {
    int caller = -1;
    int sysop = -1;
    if (RemoteCharReady(tk)) caller = ReadRemoteChar(tk);
    if (CheckLocalKeys(tk)) {
      std::optional<KeyEvent> key = tk.keyboard->Take();
      if (key) sysop = key->ch;
    }
    if (caller < 0 && sysop < 0) {
      ReleaseTimeSlice(tk);
      continue;
    }
    for (auto [byte, own] : {std::pair{caller, kCallerColour}, std::pair{sysop, kSysopColour}}) {
      if (!IsChatCharacter(byte)) continue;
      if (colour != own) {
        SetColour(tk, own);
        colour = own;
      }
      if (buffer.size() < 255) buffer.push_back(static_cast<char>(byte));
      PutChar(tk, static_cast<std::uint8_t>(byte));
    }
    // The CR itself was already echoed by the loop above; only the line feed is still needed.
    if (caller == 13 || sysop == 13) {
      PutChar(tk, 10);
      buffer.clear();
    } else if (caller == 8 || sysop == 8) {
      if (!buffer.empty()) buffer.pop_back();
      RubOut(tk);
    }
    if (buffer.size() >= kChatWidth) {
      std::size_t at = std::string::npos;
      // The search starts at position 79 and goes back, because one pass can add two characters
      // and make the buffer 80 long. With a blank at position 70, at is 70 and the nine characters
      // after it are rubbed out and printed again on the next line.
      for (std::size_t i = kChatWidth; i >= 1; --i) {
        if (WrapsHere(buffer[i - 1])) {
          at = i;
          break;
        }
      }
      if (at != std::string::npos) {
        for (std::size_t i = at; i < buffer.size(); ++i) RubOut(tk);
        buffer = buffer.substr(at, kChatWidth);
      } else {
        buffer.clear();
      }
      PutBlankLines(tk, 1);
      PutText(tk, buffer);
    }
    if (sysop == 27) break;
  }

  SetColour(tk, 15);
  PutBlankLines(tk, 2);
  PutLine(tk, " * Sysop chat ended");
  PauseSeconds(tk, 1);
  SerialWaitSent(tk);

  RedrawCallerScreen(tk, saved, column, row);
  SerialWaitSent(tk);
  if (tk.call.graphics == GraphicsMode::Ansi) {
    // From the chat's own copy: a shell started inside the chat has used the save buffer.
    tk.screen.Restore(saved);
    MoveCursor(tk, column, row);
    SetColour(tk, 15);
  }
  // Undoes whatever was counted while the chat was running.
  tk.call.minutesLeft = minutes;
  tk.settings.idleCheck = idleCheck;
  tk.settings.chatAllowed = true;
}

}  // namespace kivo
