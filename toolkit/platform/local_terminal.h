// Paints the local screen on a terminal: CP437 characters as UTF-8, PC attributes as ANSI
// colours, and only the cells that changed since the last paint. The terminal sees nothing but
// these paints: a byte from the caller reaches it only as a character cell, never as a control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/local_screen.h"
#include "toolkit/platform/line.h"

namespace kivo {

// The UTF-8 form of a CP437 character (the control codes as their PC glyphs, 0 as a blank).
const char* Cp437ToUtf8(std::uint8_t ch);
// The CP437 character of a Unicode code point; -1 when CP437 has none.
int UnicodeToCp437(std::uint32_t codePoint);

class LocalTerminal {
 public:
  // Paints on fd (kept open by the caller). mode, when given, is restored on Release.
  // alternateScreen: use the terminal's second screen and give the first back at the end.
  LocalTerminal(const LocalScreen& screen, int fd, std::unique_ptr<RawTerminalMode> mode = nullptr,
                bool alternateScreen = true);
  ~LocalTerminal();
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  // Repaints what changed, when anything did.
  void Paint();
  // Paints when something changed and the last paint is at least 30 ms old.
  void PaintIfDue(std::int64_t nowMs);
  // The terminal no longer shows the last paint (a child program wrote on it): the next paint
  // clears it and draws every cell again.
  void Invalidate() { invalid_ = true; }
  // Paints a last time, gives the terminal back as it was; later paints do nothing.
  void Release();

  // The bytes that bring a terminal showing the last paint up to the screen (also used by
  // Paint); advances the painter's idea of what the terminal shows.
  std::string RenderChanges();

 private:
  void Write(const std::string& bytes);

  const LocalScreen& screen_;
  int fd_;
  std::unique_ptr<RawTerminalMode> mode_;
  bool alternate_;
  bool released_ = false;
  bool started_ = false;
  bool invalid_ = false;
  LocalScreen::Image shown_{};
  std::uint64_t shownChanges_ = ~std::uint64_t{0};
  std::uint64_t shownBells_ = 0;
  int shownCol_ = 0;
  int shownRow_ = 0;
  int width_ = LocalScreen::kColumns;
  int height_ = LocalScreen::kRows;
  std::int64_t lastPaintMs_ = 0;
};

}  // namespace kivo
