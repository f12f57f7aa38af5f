// The door's dialogue pieces: the line editor, yes/no questions (one with a countdown), paged
// text files, centred text and the spinner. Everything goes to both sides through the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/toolkit.h"

namespace kivo {

// What InputLine accepts and how it changes letters.
enum class InputKind : std::uint8_t {
  Free = 0,     // anything, blanks kept
  Secret = 1,   // anything, echoed as the character 0xFE
  Lower = 2,    // A-Z lower-cased
  Upper = 3,    // letters upper-cased
  Name = 4,     // letters, blank and ( ) * + , - . /; each word starts upper case
  Digits = 5,   // 0-9 only
  Letters = 6,  // A-Z only, upper-cased
  Phone = 7,    // 0-9, blank, ( ) -; at least 7 characters
  Capital = 8,  // the first character upper-cased
};

// Reads a typed answer of up to maxLength (1-80) characters in a field drawn in the input
// colours (inputBackground * 16 + colour), then redraws it in colour. Backspace (or DEL) takes
// back one character, Escape all of them; other control characters are ignored. For every kind
// but Free, trailing blanks are removed.
std::string InputLine(Toolkit& tk, int maxLength, std::uint8_t colour, InputKind kind);

// Waits for Y or N (Enter counts as the default), shows "Yes" or "No" and returns the letter.
char AskYesNo(Toolkit& tk, char defaultLetter);

// As AskYesNo, but after the given seconds without a key the default is taken; a dot appears
// for each of the last three seconds, and the answer ("Yes" or "No ") is written over them.
char AskYesNoTimed(Toolkit& tk, char defaultLetter, int seconds);

// Clears the screen and shows a text file in pages of 23 lines, asking "Continue? (Y/n)"
// after each; then " Press Space to Continue" until Enter or space. A missing file shows only
// the last prompt.
void ShowTextFile(Toolkit& tk, std::string_view path);

// Writes text centred in width: blanks before it (locally, then to the caller), the text, and
// blanks after it up to width.
void PutCentred(Toolkit& tk, std::string_view text, int width);

// The spinner for long waits: counter (kept by the caller, starting at 0) moves on, and a
// backspace with the next of \ | / - is written.
void Spin(Toolkit& tk, int& counter);

}  // namespace kivo
