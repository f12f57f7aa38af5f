/*
 * Asks for input and shows text, working on keys read one at a time through the console. The line
 * editor passes each printable key through a filter that may change or refuse it, so the stored
 * text and the characters on screen stay equally long, which its backspacing relies on. The yes/no
 * questions loop until they hold an upper-case Y or N, and the file pager uses the untimed one
 * between pages. Nothing is remembered between calls here; the spinner's counter belongs to its
 * caller.
 */
#include "toolkit/prompts.h"

#include <algorithm>

#include "toolkit/console.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

constexpr std::uint8_t kSecretEcho = 0xFE;
constexpr std::size_t kMaxTextLine = 255;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// '(' to '/' is one unbroken ASCII run; the apostrophe lies just below it and is therefore refused
// in names.
bool IsNamePunctuation(char c) {
  return c >= '(' && c <= '/';
}

void PutBytes(Toolkit& tk, std::uint8_t byte, int count) {
  for (int i = 0; i < count; ++i) PutChar(tk, byte);
}

void Echo(Toolkit& tk, const std::string& text, InputKind kind) {
  for (char c : text) {
    PutChar(tk, kind == InputKind::Secret ? kSecretEcho : static_cast<std::uint8_t>(c));
  }
}

// The character as the kind lets it in, or 0 when it does not pass.
char Filter(InputKind kind, char c, const std::string& text) {
  // text holds what was accepted so far: Capital and Name judge a letter by its place in it. 0 can
  // mean refusal because InputLine passes no key below 32.
  switch (kind) {
    case InputKind::Capital:
      return text.empty() ? UpperCaseChar(c) : c;
    case InputKind::Phone:
      return (c == ' ' || c == '(' || c == ')' || c == '-' || IsDigit(c)) ? c : 0;
    case InputKind::Upper:
      return UpperCaseChar(c);
    case InputKind::Lower:
      return LowerCaseChar(c);
    case InputKind::Digits:
      return IsDigit(c) ? c : 0;
    case InputKind::Letters:
      c = UpperCaseChar(c);
      return (c >= 'A' && c <= 'Z') ? c : 0;
    case InputKind::Name: {
      c = LowerCaseChar(c);
      if (c != ' ' && !IsNamePunctuation(c) && !IsLetter(c)) return 0;
      if (text.empty() || text.back() == ' ' || IsNamePunctuation(text.back()))
        c = UpperCaseChar(c);
      return c;
    }
    case InputKind::Free:
    case InputKind::Secret:
      return c;
  }
  return c;
}

char UpperKey(std::uint8_t key) {
  return UpperCaseChar(static_cast<char>(key));
}

}  // namespace

std::string InputLine(Toolkit& tk, int maxLength, std::uint8_t colour, InputKind kind) {
  maxLength = std::clamp(maxLength, 1, 80);
  SetColour(tk, static_cast<std::uint8_t>(tk.settings.inputBackground * 16 + colour));
  PutBytes(tk, ' ', maxLength);
  // Back to the first cell, so that typing overwrites the blanks.
  PutBytes(tk, 8, maxLength);

  std::string text;
  for (;;) {
    std::uint8_t key = GetKey(tk);
    if (key == 8 || key == 127) {
      if (!text.empty()) {
        text.pop_back();
        // Backspace, blank, backspace: the cell is wiped and the cursor stays on it.
        PutChar(tk, 8);
        PutChar(tk, ' ');
        PutChar(tk, 8);
      }
    } else if (key == 27) {
      while (!text.empty()) {
        text.pop_back();
        PutChar(tk, 8);
        PutChar(tk, ' ');
        PutChar(tk, 8);
      }
    } else if (key == 13) {
      // Enter has no effect on a phone number that is too short. Blanks and punctuation count, so
      // "(555) 1" is long enough.
      if (kind != InputKind::Phone || text.size() >= 7) break;
    } else if (key < 32) {
      // Other control characters (the LF of a CR LF Enter, for one) are no part of an answer.
    } else if (text.empty() && key == ' ' && kind != InputKind::Free) {
    } else if (static_cast<int>(text.size()) >= maxLength) {
    } else if (char c = Filter(kind, static_cast<char>(key), text); c != 0) {
      text.push_back(c);
      PutChar(tk, kind == InputKind::Secret ? kSecretEcho : static_cast<std::uint8_t>(c));
    }
  }

  SetColour(tk, colour);
  // The blanks run one cell past the field, so even a full one gets a blank in the new colour.
  // With 5 characters in a field of 8, 4 blanks move the cursor from offset 5 to 9, and 9
  // backspaces bring it back to the start.
  PutBytes(tk, ' ', maxLength - static_cast<int>(text.size()) + 1);
  PutBytes(tk, 8, maxLength + 1);
  Echo(tk, text, kind);
  if (kind != InputKind::Free) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  return text;
}

char AskYesNo(Toolkit& tk, char defaultLetter) {
  char answer = 0;
  while (answer != 'Y' && answer != 'N') {
    std::uint8_t key = GetKey(tk);
    // With a default that is neither Y nor N, Enter is ignored like other keys.
    answer = key == 13 ? UpperCaseChar(defaultLetter) : UpperKey(key);
  }
  PutText(tk, answer == 'Y' ? "Yes" : "No");
  return answer;
}

char AskYesNoTimed(Toolkit& tk, char defaultLetter, int seconds) {
  int lastSecond = tk.clock.Now().second;
  char answer = 0;
  while (answer != 'Y' && answer != 'N') {
    int second = tk.clock.Now().second;
    // Time is counted in changes of the clock's second. The first change may come almost at once,
    // so 10 seconds last between 9 and 10.
    if (second != lastSecond) {
      lastSecond = second;
      if (seconds > 0) --seconds;
      // Counting down from 10, dots come with 2, 1 and 0 left; after the last one the default is
      // taken in the same pass unless a key is ready.
      if (seconds < 3) PutChar(tk, '.');
    }
    if (KeyReady(tk)) {
      std::uint8_t key = GetKey(tk);
      answer = key == 13 ? UpperCaseChar(defaultLetter) : UpperKey(key);
    } else if (seconds < 1) {
      answer = UpperCaseChar(defaultLetter);
      if (answer != 'Y' && answer != 'N') ReleaseTimeSlice(tk);
    } else {
      ReleaseTimeSlice(tk);
    }
  }
  seconds = std::max(seconds, 0);
  // For a start of 3 or more, 3 - seconds is the number of dots written: a key with 1 second left
  // finds two.
  if (seconds <= 2) PutBytes(tk, 8, 3 - seconds);
  PutText(tk, answer == 'Y' ? "Yes" : "No ");
  return answer;
}

void ShowTextFile(Toolkit& tk, std::string_view path) {
  ClearScreen(tk);
  SetColour(tk, 15);
  SharedFile file;
  if (OpenSharedText(tk, file, path, 'R')) {
    std::string line;
    int count = 0;
    while (file.ReadLine(line)) {
      if (line.size() > kMaxTextLine) line.resize(kMaxTextLine);
      PutLine(tk, line);
      // Counted after the line is shown, so a file of exactly 23 lines still asks. A refusal skips
      // the remaining lines but not the closing prompt.
      if (++count == 23) {
        count = 0;
        SetColour(tk, 7);
        PutText(tk, "Continue? (Y/n)");
        bool more = AskYesNo(tk, 'Y') == 'Y';
        ClearLine(tk);
        SetColour(tk, 15);
        if (!more) break;
      }
    }
    file.Close();
  }
  PutCentred(tk, " Press Space to Continue", 78);
  for (;;) {
    std::uint8_t key = GetKey(tk);
    if (key == 13 || key == ' ') break;
  }
}

void PutCentred(Toolkit& tk, std::string_view text, int width) {
  int length = static_cast<int>(text.size());
  // Each half is rounded down by itself: "abc" in 10 gives 5 - 1 = 4 blanks before and 3 after.
  // Text wider than width gets no blanks and is not cut.
  int lead = std::max(width / 2 - length / 2, 0);
  std::string leading(static_cast<std::size_t>(lead), ' ');
  LocalWrite(tk, leading);
  SendRemoteText(tk, leading);
  PutText(tk, text);
  int trail = width - lead - length;
  if (trail > 0) {
    std::string trailing(static_cast<std::size_t>(trail), ' ');
    LocalWrite(tk, trailing);
    SendRemoteText(tk, trailing);
  }
}

void Spin(Toolkit& tk, int& counter) {
  static constexpr char kSpinner[] = "\\|/-";
  // After a call counter is 1 to 4, one more than the index of the character shown; 4 gives 4 % 4
  // + 1 = 1, the backslash again.
  counter = counter % 4 + 1;
  std::string text{'\b', kSpinner[counter - 1]};
  PutText(tk, text);
}

}  // namespace kivo
