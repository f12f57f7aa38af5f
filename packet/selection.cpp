/*
 * Decides in two steps whether a message is packed. SelectMessage needs only the names, the
 * privacy flag, the limits and the selection byte; FilterMessage also searches the subject and
 * text and has the last word. The Selection from the first step is passed to the second when
 * selected or keywordCheck is set. Both steps update the same ScanCounters, and the packed counts
 * raised by FilterMessage are what UnderLimits tests for the next message.
 */
#include "packet/selection.h"

namespace kivo {

bool UnderLimits(const ScanCaller& caller, const ScanCounters& counters) {
  if (caller.user->ignoreLimits) return true;
  return counters.total.packed < caller.packetLimit &&
         counters.area.packed < caller.conferenceLimit;
}

bool IsCaller(const ScanCaller& caller, std::string_view name) {
  // Without this test an empty name would equal an empty alias.
  if (name.empty()) return false;
  return name == caller.upperName || name == caller.upperAlias;
}

bool IsTwit(const ScanCaller& caller, std::string_view sender) {
  for (const auto& twit : caller.user->twits) {
    if (!twit.empty() && sender == twit) return true;
  }
  return false;
}

bool MatchesWordList(const std::array<std::string, userfile::kListEntries>& list,
                     std::string_view sender, std::string_view receiver, std::string_view subject,
                     const TextBuffer& text, std::size_t textLength) {
  for (const auto& entry : list) {
    if (entry.empty()) continue;
    if (subject.find(entry) != std::string_view::npos ||
        sender.find(entry) != std::string_view::npos ||
        receiver.find(entry) != std::string_view::npos) {
      return true;
    }
    if (FindInText(text, entry, textLength) >= 0) return true;
  }
  return false;
}

Selection SelectMessage(const ScanCaller& caller, ScanCounters& counters, std::string_view receiver,
                        std::string_view sender, std::uint8_t s, bool isPrivate) {
  using namespace scanbits;
  // Counted before the limits are tested, so a message refused by a full packet still shows as
  // new.
  counters.AddNew();
  Selection r;
  if (!UnderLimits(caller, counters)) return r;
  const bool own = IsCaller(caller, sender);
  r.personal = IsCaller(caller, receiver);
  // The narrowest kind wins: with kPersonal and kAll both set, only mail to the caller is
  // selected.
  if (s & kPersonal) {
    r.selected = r.personal;
  } else if (s & kGeneral) {
    r.selected = r.personal || receiver.substr(0, 3) == "ALL";
  } else if (s & kAll) {
    r.selected = true;
  }
  // Returns before the own and privacy tests, so a network feed also gets private mail between
  // others.
  if (s & kNetworkFeed) {
    r.selected = true;
    return r;
  }
  if (r.personal && caller.user->globalPersonal) {
    r.selected = true;
    return r;
  }
  if (own && !(s & kOwn)) {
    r.selected = false;
    r.keywordCheck = false;
    return r;
  }
  // Leaving here, before keywordCheck can be set, keeps a keyword from bringing in private mail
  // between others.
  if (!r.personal && !own && isPrivate) {
    r.selected = false;
    r.keywordCheck = false;
    return r;
  }
  if ((s & kKeywords) || caller.user->globalKeywords) r.keywordCheck = true;
  return r;
}

bool FilterMessage(const ScanCaller& caller, ScanCounters& counters, std::string_view sender,
                   std::string_view receiver, std::string_view subject, const Selection& in,
                   std::uint8_t s, const TextBuffer& text, std::size_t textLength) {
  using namespace scanbits;
  const DoorUser& user = *caller.user;
  // Returns before the keywords are looked at, so no keyword can rescue a twit's message.
  if ((!in.personal || user.twitPersonal) && IsTwit(caller, sender)) {
    counters.AddFiltered();
    return false;
  }
  bool selected = in.selected;
  bool filtered = (s & kFilters) && (!in.personal || user.filterPersonal) &&
                  MatchesWordList(user.filters, sender, receiver, subject, text, textLength);
  bool keyword = false;
  // Keywords are searched only where they can change the result: to rescue a filtered message or
  // to add an unselected one. A message that is selected and not filtered therefore never counts
  // as a keyword hit.
  if (((s & kKeywords) || user.globalKeywords) && (filtered || (in.keywordCheck && !selected))) {
    keyword = MatchesWordList(user.keywords, sender, receiver, subject, text, textLength);
    if (keyword) filtered = false;
  }
  if (filtered) {
    counters.AddFiltered();
    selected = false;
  } else if (keyword) {
    counters.AddKeyword();
    selected = true;
  }
  if (selected && in.personal) counters.AddPersonal();
  if (selected) counters.AddPacked();
  return selected;
}

}  // namespace kivo
