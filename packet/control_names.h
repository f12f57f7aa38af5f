// How an area's name is written into the packet's conference list: exactly 13 characters, in
// one of the styles the system operator chooses (a newsgroup abbreviation, or an initial, a
// hyphen and part of the name).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

inline constexpr std::size_t kConferenceNameWidth = 13;

// No upper-case letter and a ".", or at least two ".".
bool LooksLikeNewsgroup(std::string_view name);
// rec.arts.books gives ra-books: the initials of the segments, "-", the last segment, lower case.
std::string AbbreviateNewsgroupName(std::string_view name);
// The first letter (after upper-casing), upper-cased; "?" when there is none.
std::string FirstLetterOf(std::string_view name);
// The name from the first digit or capital letter after the first blank; the whole name if none.
std::string TailAfterFirstWord(std::string_view name);
// The first letter after the last blank among all but the last character; the last character
// when no letter follows it; "?" when there is no such blank. Upper-cased.
std::string LastWordInitial(std::string_view name);

// The styled name cut or padded to 13: style 4 (or the newsgroup option with a newsgroup-like
// name) abbreviates, style 1 gives initial-tail, style 2 last-word-initial and the first 11
// characters; any other style keeps the name.
std::string ConferenceListName(std::string_view name, std::uint8_t style, bool newsgroupOption);

}  // namespace kivo
