/*
 * Reads crashmail's configuration line by line: each line is split into words, its first word is
 * checked against the keyword table, and only SYSOP, AKA and the three area keywords are then
 * taken further. Areas that are not the board's are dropped, silently or with a note, and the
 * first bad line ends the read. Results gather in a local TosserConfig that replaces the caller's
 * only at the end, so a failed read leaves the caller's as it was.
 */
#include "utils/kivocfg/crashmail_config.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace kivo::cfgtool {
namespace {

// Every keyword of crashmail 1.7's configuration, with the commands of its message filter.
constexpr const char* kKeywords[] = {
    "ADDNODE",
    "ADDTID",
    "ALLOWKILLSENT",
    "ALLOWRESCAN",
    "ANSWERAUDIT",
    "ANSWERRECEIPT",
    "AREA",
    "AREAFIXHELP",
    "AREAFIXINFO",
    "AREAFIXMAXLINES",
    "AREAFIXNAME",
    "AREAFIXREMOVE",
    "AREALIST",
    "AKA",
    "BANNED",
    "BEFOREPACK",
    "BEFORETOSS",
    "BOUNCE",
    "BOUNCEHEADER",
    "BOUNCEHEADERONLY",
    "BOUNCEMSG",
    "BOUNCEPOINTS",
    "CHANGE",
    "CHECKPKTDEST",
    "CHECKSEENBY",
    "COPY",
    "CREATEPKTDIR",
    "DEFAULTGROUP",
    "DEFAULTZONE",
    "DEFREADONLY",
    "DESCRIPTION",
    "DOMAIN",
    "DUPEFILE",
    "DUPEMODE",
    "EXECUTE",
    "EXPORT",
    "FILEATTACH",
    "FILTER",
    "FLOWCRLF",
    "FORCEINTL",
    "FORWARDPASSTHRU",
    "GROUP",
    "GROUPNAME",
    "IGNOREDUPES",
    "IGNORESEENBY",
    "IMPORT",
    "IMPORTAREAFIX",
    "IMPORTEMPTYNETMAIL",
    "IMPORTSEENBY",
    "INBOUND",
    "INCLUDEFORWARD",
    "JAM_HIGHWATER",
    "JAM_LINK",
    "JAM_MAXOPEN",
    "JAM_QUICKLINK",
    "KEEPDAYS",
    "KEEPNUM",
    "KILL",
    "LOCALAREA",
    "LOGFILE",
    "LOGLEVEL",
    "LOOPMODE",
    "MANDATORY",
    "MAXBUNDLESIZE",
    "MAXPKTSIZE",
    "MSG_HIGHWATER",
    "MSG_WRITEBACK",
    "NETMAIL",
    "NODE",
    "NODELIST",
    "NODIRECTATTACH",
    "NOEXPORTNETMAIL",
    "NOMAXOUTBOUNDZONE",
    "NOROUTE",
    "OUTBOUND",
    "PACKER",
    "PACKETDIR",
    "PATH3D",
    "PKTFROM",
    "REMAPMSG",
    "REMNODE",
    "REMOTEAF",
    "REMOTESYSOP",
    "REMOVEWHENFEED",
    "ROUTE",
    "STATSFILE",
    "STRIPRE",
    "SYSOP",
    "TEMPDIR",
    "TWIT",
    "UNCONFIRMED",
    "WEEKDAYNAMING",
    "WRITEBAD",
    "WRITELOG",
};

// Keywords, area tags and base kinds are all compared through here without regard to case, so
// "jam" and "JAM" are the same.
bool Is(const std::string& word, const char* keyword) {
  return strcasecmp(word.c_str(), keyword) == 0;
}

// A word missing from the table makes the whole file fail, so a further keyword has to be added
// there even if its line is only read over. The search is linear and does not depend on the
// table's order.
bool Known(const std::string& word) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [&](const char* k) { return Is(word, k); });
}

// The words of a line: parted by blanks, a word in double quotes taken whole without them.
bool Split(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at == line.size()) return true;
    // A quote counts only at the start of a word: ab"c d" splits into ab"c and d". There is no
    // escape for a quote inside quotes, and "" gives an empty word.
    if (line[at] == '"') {
      const std::size_t end = line.find('"', at + 1);
      if (end == std::string::npos) return false;
      words.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      std::size_t end = at;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
      words.push_back(line.substr(at, end - at));
      at = end;
    }
  }
}

// zone:net/node[.point], a domain behind "@" left out.
bool Address(const std::string& text, NetAddress& address) {
  // Without an "@" find returns npos and substr takes the whole text; "2:280/1.0@net" is passed on
  // as "@2:280/1.0".
  return ParseNetmailAddress("@" + text.substr(0, text.find('@')), address);
}

// BAD and DEFAULT must match in full, while DEFAULT_ is compared as a prefix of 8 characters:
// DEFAULT_NET is dropped, BADGER and DEFAULTS are kept.
bool AreaKept(const std::string& tag) {
  return !Is(tag, "BAD") && !Is(tag, "DEFAULT") && strncasecmp(tag.c_str(), "DEFAULT_", 8) != 0;
}

}  // namespace

bool ReadCrashmailConfig(const std::string& text, TosserConfig& out, std::string& error) {
  TosserConfig c;
  std::istringstream in(text);
  std::string raw;
  std::vector<std::string> w;
  int line = 0;
  // Holds line by reference, so the message carries the number of the line being read; it returns
  // false so that a caller can return it directly.
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::size_t first = raw.find_first_not_of(" \t");
    // Comments have to be skipped before Split, which would take a lone quote in one for an error.
    if (first == std::string::npos || raw[first] == ';') continue;
    if (!Split(raw, w)) return fail("a quoted word without its closing \"");
    // Split also parts words at white space other than blanks and tabs, so a line of nothing but a
    // form feed gets this far with no words, and w[0] would not exist.
    if (w.empty()) continue;
    const std::string& keyword = w[0];
    if (!Known(keyword)) return fail("\"" + keyword + "\" is no keyword of crashmail's");
    if (Is(keyword, "SYSOP")) {
      if (w.size() != 2) return fail("SYSOP takes a name");
      // A later SYSOP line replaces an earlier one, whereas AKA lines add up.
      c.sysop = w[1];
      c.sysopLine = line;
    } else if (Is(keyword, "AKA")) {
      NetAddress a;
      if (w.size() != 2 || !Address(w[1], a))
        return fail("AKA takes an address zone:net/node.point");
      c.akas.push_back(a);
    } else if (Is(keyword, "AREA") || Is(keyword, "NETMAIL") || Is(keyword, "LOCALAREA")) {
      TosserArea area;
      area.line = line;
      area.kind = Is(keyword, "NETMAIL")     ? TosserArea::Kind::kNetmail
                  : Is(keyword, "LOCALAREA") ? TosserArea::Kind::kLocal
                                             : TosserArea::Kind::kEcho;
      // Counting the keyword, 3 words are an area without a message base and 5 one with a kind and
      // a path; 4 would be a kind without its path.
      if (w.size() < 3 || w.size() == 4 || w.size() > 5 || w[1].empty())
        return fail(keyword + " takes a tag, an aka, and a message base kind and path");
      area.tag = w[1];
      if (!Address(w[2], area.aka)) return fail("the aka \"" + w[2] + "\" does not read");
      // Tested after the aka has been read, so a bad address is an error even on a BAD or DEFAULT
      // line. These areas leave no note.
      if (!AreaKept(area.tag)) continue;
      const std::string where = "line " + std::to_string(line) + ": area \"" + area.tag + "\" ";
      // The count must be tested first, because with 3 words there is no w[3] to compare.
      if (w.size() == 3) {
        c.notes.push_back(where + "has no message base (pass-through), skipped");
      } else if (!Is(w[3], "JAM")) {
        c.notes.push_back(where + "is kept in a " + w[3] + " base, not JAM, skipped");
      } else {
        area.base = w[4];
        c.areas.push_back(area);
      }
    }
  }
  out = std::move(c);
  return true;
}

}  // namespace kivo::cfgtool
