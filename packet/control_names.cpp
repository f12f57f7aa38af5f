/*
 * Turns an area name into the fixed-width name of the conference list. ConferenceListName picks
 * the style, joins the pieces that the helpers return and brings the result to 13 characters; the
 * helpers themselves do not limit the length. Letters are tested against ASCII ranges, so the
 * result does not depend on the locale.
 */
#include "packet/control_names.h"

#include "toolkit/text_utils.h"

namespace kivo {

namespace {

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool KeptInNewsgroupName(char c) {
  return c == ' ' || c == '-' || c == '.' || c == '/' || c == ':' || c == '\\' || c == '_' ||
         IsDigit(c) || IsUpper(c) || IsLower(c);
}

bool IsSegmentEnd(char c) {
  return c == ' ' || c == '.' || c == '/' || c == ':' || c == '\\';
}

}  // namespace

bool LooksLikeNewsgroup(std::string_view name) {
  int dots = 0;
  bool upper = false;
  for (char c : name) {
    if (c == '.') ++dots;
    if (IsUpper(c)) upper = true;
  }
  // "local.chat" passes on its single dot, "Local.Chat" fails on its capitals, and "Comp.Lang.C"
  // passes on two dots.
  return (!upper && dots > 0) || dots >= 2;
}

std::string AbbreviateNewsgroupName(std::string_view name) {
  std::string kept;
  for (char c : name) {
    if (KeptInNewsgroupName(c)) kept += c;
  }
  std::string initials;
  std::size_t start = 0;  // 0-based segment start
  // Starts at 1, so a separator in first place ends no segment. For "local chat" the blank at 5
  // adds "l" and moves start to 6, giving "l-chat". A name that ends in a separator leaves the
  // last part empty: "abc." gives "a-".
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (IsSegmentEnd(kept[i])) {
      initials += kept[start];
      start = i + 1;
    }
  }
  std::string result = initials + "-" + (start < kept.size() ? kept.substr(start) : "");
  for (char& c : result) c = LowerCaseChar(c);
  return result;
}

std::string FirstLetterOf(std::string_view name) {
  for (char c : name) {
    if (IsUpper(UpperCaseChar(c))) return std::string(1, UpperCaseChar(c));
  }
  return "?";
}

std::string TailAfterFirstWord(std::string_view name) {
  const std::size_t blank = name.find(' ');
  if (blank != std::string_view::npos) {
    for (std::size_t i = blank + 1; i < name.size(); ++i) {
      if (IsDigit(name[i]) || IsUpper(name[i])) return std::string(name.substr(i));
    }
  }
  return std::string(name);
}

std::string LastWordInitial(std::string_view name) {
  if (name.size() < 2) return "?";
  // The last character is left out so that a trailing blank is not taken for the start of a word;
  // it also guarantees that blank + 1 is a valid index.
  const std::size_t blank = name.substr(0, name.size() - 1).rfind(' ');
  if (blank == std::string_view::npos) return "?";
  for (std::size_t i = blank + 1; i < name.size(); ++i) {
    if (IsUpper(UpperCaseChar(name[i]))) return std::string(1, UpperCaseChar(name[i]));
  }
  return std::string(1, UpperCaseChar(name.back()));
}

std::string ConferenceListName(std::string_view name, std::uint8_t style, bool newsgroupOption) {
  std::string styled;
  // The newsgroup test comes first and overrides the chosen style.
  if ((newsgroupOption && LooksLikeNewsgroup(name)) || style == 4) {
    styled = AbbreviateNewsgroupName(name);
  } else if (style == 1) {
    styled = FirstLetterOf(name) + "-" + TailAfterFirstWord(name);
  } else if (style == 2) {
    // Initial, hyphen and 11 characters make exactly 13.
    styled = LastWordInitial(name) + "-" + std::string(name.substr(0, 11));
  } else {
    styled = std::string(name);
  }
  styled.resize(kConferenceNameWidth, ' ');
  return styled;
}

}  // namespace kivo
