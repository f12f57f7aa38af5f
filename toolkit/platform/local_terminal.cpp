/*
 * Turns a LocalScreen into the bytes that bring a real terminal up to date. Paint takes those
 * bytes from RenderChanges and passes them to Write. RenderChanges compares the screen's cells
 * with shown_, the copy of what was last sent, so whatever it returns has to reach the terminal or
 * the copy no longer matches. A failed Write sets released_, which ends painting. The SIGWINCH
 * handler only raises a flag, and RenderChanges asks for the new size later, outside the handler.
 * Release paints once more, then undoes the terminal state and restores the mode.
 */
#include "toolkit/platform/local_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "toolkit/platform/line.h"

namespace kivo {

namespace {

// Unicode of every CP437 character; 0 shows as a blank.
constexpr std::uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Each entry has four zeroed bytes and fills at most three, so it always ends in a NUL and can be
// used as a C string. Example: 0x2502 becomes E2 94 82.
struct Utf8Table {
  std::array<std::array<char, 4>, 256> text{};
  Utf8Table() {
    for (int i = 0; i < 256; ++i) {
      std::uint32_t cp = kCp437[i];
      auto& t = text[i];
      if (cp < 0x80) {
        t[0] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        t[0] = static_cast<char>(0xC0 | (cp >> 6));
        t[1] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        t[0] = static_cast<char>(0xE0 | (cp >> 12));
        t[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        t[2] = static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
  }
};

// Built on the first call and kept until the program ends, so the pointers Cp437ToUtf8 returns
// stay valid.
const Utf8Table& Table() {
  static const Utf8Table table;
  return table;
}

// Set when the terminal's size changes; the next paint looks at the size again.
volatile sig_atomic_t g_resized = 1;
void OnResize(int) {
  g_resized = 1;
}

void CatchResize() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction old {};
  // Takes the signal only while its action is the default; a handler installed earlier stays in
  // place.
  if (::sigaction(SIGWINCH, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    struct sigaction sa {};
    sa.sa_handler = OnResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &sa, nullptr);
  }
}

// The leading 0 resets everything, so blink or a bright colour of the previous cell cannot carry
// over. Example: 0x1E has bit 0x08 set and gives ESC[0;93;44m; bit 0x80 would add ;5 for blink.
void AppendSgr(std::string& out, std::uint8_t attr) {
  out += "\x1b[0;";
  out += (attr & 0x08) ? '9' : '3';
  out += AnsiColourDigit(attr);
  out += ";4";
  out += AnsiColourDigit(attr >> 4);
  if (attr & 0x80) out += ";5";
  out += 'm';
}

void AppendMove(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

}  // namespace

const char* Cp437ToUtf8(std::uint8_t ch) {
  return Table().text[ch].data();
}

// Searches only the upper half of the table, so the result is never a control code: 0x00E9 gives
// 0x82, but 0x263A, the glyph of code 1, gives -1.
int UnicodeToCp437(std::uint32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  if (codePoint < 0x80) return -1;
  for (int i = 0x80; i < 256; ++i) {
    if (kCp437[i] == codePoint) return i;
  }
  if (codePoint == 0x03B2) return 0xE1;  // beta, as the PC shows it
  return -1;
}

// The screen is held by reference and must outlive this object, because the destructor may still
// paint it. Nothing is sent to the terminal before the first paint.
LocalTerminal::LocalTerminal(const LocalScreen& screen, int fd,
                             std::unique_ptr<RawTerminalMode> mode, bool alternateScreen)
    : screen_(screen), fd_(fd), mode_(std::move(mode)), alternate_(alternateScreen) {
  CatchHangupSignal();
  CatchResize();
}

LocalTerminal::~LocalTerminal() {
  Release();
}

std::string LocalTerminal::RenderChanges() {
  std::string out;
  bool full = false;
  if (!started_) {
    if (alternate_) out += "\x1b[?1049h";
    out += "\x1b[0m\x1b[2J";
    started_ = true;
    full = true;
  }
  if (invalid_) {
    out += "\x1b[0m\x1b[2J";
    invalid_ = false;
    full = true;
  }
  winsize ws{};
  bool resized = g_resized != 0;
  // Cleared before the size is queried: a resize arriving during the query raises the flag again
  // and is seen by the next call.
  g_resized = 0;
  if (!resized) {
    ws.ws_col = static_cast<unsigned short>(width_);
    ws.ws_row = static_cast<unsigned short>(height_);
  } else if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0) {
    ws = winsize{};
  }
  // A failed query leaves zeros here, and the previous width and height stay in force.
  if (ws.ws_col > 0 && ws.ws_row > 0) {
    if (ws.ws_col != width_ || ws.ws_row != height_) {
      width_ = ws.ws_col;
      height_ = ws.ws_row;
      out += "\x1b[0m\x1b[2J";
      full = true;
    }
  }
  // Nothing has been added to out at this point unless full is set, so an unchanged screen returns
  // an empty string.
  if (!full && screen_.changes() == shownChanges_) return out;
  shownChanges_ = screen_.changes();

  int rows = std::min(height_, LocalScreen::kRows);
  int cols = std::min(width_, LocalScreen::kColumns);
  const auto& image = screen_.image();
  // No cell has these values, so the first one drawn always sends its position and colours.
  int attr = -1;
  int atRow = -1;
  int atCol = -1;
  bool hidden = false;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      int i = (r - 1) * LocalScreen::kColumns + (c - 1);
      const Cell& cell = image[i];
      if (!full && cell == shown_[i]) continue;
      if (!hidden) {
        out += "\x1b[?25l";
        hidden = true;
      }
      // Neighbouring cells need no move because the terminal advances by itself. A new row always
      // gets one, so the painting never relies on line wrap.
      if (r != atRow || c != atCol) AppendMove(out, r, c);
      if (cell.attr != attr) {
        AppendSgr(out, cell.attr);
        attr = cell.attr;
      }
      out += Cp437ToUtf8(cell.ch);
      shown_[i] = cell;
      atRow = r;
      atCol = c + 1;
    }
  }
  std::uint64_t bells = screen_.bells();
  if (bells != shownBells_) {
    // Rings at most 6 times per paint: 9 new bells give 6, and the other 3 are dropped because the
    // count catches up fully.
    std::uint64_t n = std::min<std::uint64_t>(bells - shownBells_, 6);
    out.append(static_cast<std::size_t>(n), '\a');
    shownBells_ = bells;
  }
  int col = std::min(screen_.cursorColumn(), cols);
  int row = std::min(screen_.cursorRow(), rows);
  // Drawing cells moves the terminal's cursor, so it is put back even when the screen's own cursor
  // stayed where it was.
  if (hidden || col != shownCol_ || row != shownRow_) {
    AppendMove(out, row, col);
    shownCol_ = col;
    shownRow_ = row;
    if (attr != -1) AppendSgr(out, screen_.attribute());
    out += "\x1b[?25h";
  }
  return out;
}

void LocalTerminal::Write(const std::string& bytes) {
  std::size_t done = 0;
  int stalls = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full non-blocking descriptor is waited for at most 19 times of 50 ms in one call; progress
    // in between does not reset the count.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++stalls < 20) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    released_ = true;  // the terminal has gone: paint no more
    return;
  }
}

void LocalTerminal::Paint() {
  if (released_ || fd_ < 0) return;
  std::string bytes = RenderChanges();
  if (!bytes.empty()) Write(bytes);
}

void LocalTerminal::PaintIfDue(std::int64_t nowMs) {
  if (released_ || (!invalid_ && screen_.changes() == shownChanges_)) return;
  // Example: after a paint at 1000, a call at 1020 waits and one at 1030 paints. A clock that went
  // back, say to 900, paints at once. A skipped change stays pending, since shownChanges_ is
  // untouched.
  if (nowMs - lastPaintMs_ < 30 && nowMs >= lastPaintMs_) return;
  lastPaintMs_ = nowMs;
  Paint();
}

void LocalTerminal::Release() {
  if (released_) {
    if (mode_) mode_->Restore();
    return;
  }
  Paint();
  // The last paint may itself have failed, and without any earlier paint there is nothing on the
  // terminal to undo.
  if (!released_ && started_) {
    std::string bytes = "\x1b[0m\x1b[?25h";
    if (alternate_) {
      bytes += "\x1b[?1049l";
    } else {
      // Leaves the cursor below the picture, so later output does not overwrite it.
      AppendMove(bytes, std::min(height_, LocalScreen::kRows), 1);
      bytes += "\r\n";
    }
    Write(bytes);
  }
  released_ = true;
  if (mode_) mode_->Restore();
}

}  // namespace kivo
