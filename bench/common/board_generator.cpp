/*
 * Generates message texts from a small word list and appends them to Hudson and JAM bases. Both
 * fills draw their texts through MessageText from the caller's Rng, so the texts depend on its
 * state and on the order of the calls, while names and subjects follow from the message index.
 * Each fill opens its base, appends in index order and closes it again before returning.
 */
#include "bench/common/board_generator.h"

#include <cstdio>

#include "msgbase/hudson_base.h"
#include "msgbase/hudson_records.h"
#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"
#include "toolkit/toolkit.h"

namespace kivo::bench {

namespace {

constexpr std::uint32_t kHudsonTextBlocks = 65535;

const char* const kWords[] = {"offline",  "reader", "packet",  "mail",    "the",  "board",  "door",
                              "message",  "reply",  "network", "echo",    "area", "caller", "sysop",
                              "download", "upload", "zmodem",  "archive", "kivo"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof *kWords;

// The length is tested before each word, so the text can pass the drawn length by a word and its
// separator. A 7-letter word at column 58 brings it to 65 and ends the line; at exactly 60 one
// more word still joins.
std::string WrappedText(Rng& rng, int shortest, int longest) {
  const int length = rng.Range(shortest, longest);
  std::string text;
  int column = 0;
  while (static_cast<int>(text.size()) < length) {
    const char* w = kWords[rng.Next() % kWordCount];
    text += w;
    column += static_cast<int>(std::string_view(w).size());
    if (column > 60) {
      text += '\r';
      column = 0;
    } else {
      text += ' ';
      ++column;
    }
  }
  text += '\r';
  return text;
}

}  // namespace

// total counts one byte for each space and line break as well as the words, so it equals the size
// of Joined's result less the last line's end.
std::vector<std::string> TextLines(Rng& rng, int shortest, int longest) {
  const int length = rng.Range(shortest, longest);
  std::vector<std::string> lines(1);
  int total = 0;
  while (total < length) {
    const std::string w = kWords[rng.Next() % kWordCount];
    if (lines.back().size() + w.size() > 64) {
      lines.emplace_back();
      ++total;
    }
    if (!lines.back().empty()) {
      lines.back() += ' ';
      ++total;
    }
    lines.back() += w;
    total += static_cast<int>(w.size());
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines, char end) {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

std::string MessageText(Rng& rng, TextShape shape, int shortest, int longest) {
  if (shape == TextShape::kLines) return Joined(TextLines(rng, shortest, longest), '\r');
  return WrappedText(rng, shortest, longest);
}

// Share(10, 4, i) gives 3, 3, 2, 2 for i = 0 to 3, which adds up to 10 again. parts must not be 0.
int Share(int total, int parts, int index) {
  return total / parts + (index < total % parts ? 1 : 0);
}

int FillHudsonBase(Toolkit& tk, const std::string& directory, const HudsonFill& fill, Rng& rng) {
  HudsonBase base;
  if (!OpenHudsonFiles(tk, directory, base)) return -1;
  // Counts the blocks of this call only, so the limit below assumes a base that starts empty.
  std::uint32_t blocks = 0;
  int stored = 0;
  for (int i = 0; i < fill.messages; ++i) {
    const std::string text = MessageText(rng, fill.shape, 150, 480);
    // Rounds up to blocks of 255 bytes: a text of 255 bytes needs 1, one of 256 needs 2.
    const std::uint32_t need = static_cast<std::uint32_t>((text.size() + 254) / 255);
    // Running out of room is no error: the loop ends and the smaller count is returned, so a
    // caller that needs every message must compare it with fill.messages.
    if (blocks + need + fill.reserveBlocks > kHudsonTextBlocks) {
      std::fprintf(stderr, "Hudson base full after %d messages\n", i);
      break;
    }
    blocks += need;
    MsgHdrRecord h;
    h.receiver = i % 50 == 0 ? kBenchCaller : "All";
    h.sender = "Sender " + std::to_string(i % 97);
    h.subject = "Hudson message " + std::to_string(i);
    h.date = "12-01-26";
    h.time = "12:00";
    h.attribute = fill.attribute;
    // Boards count from 1: with four boards, messages 0 to 4 go to boards 1, 2, 3, 4 and 1.
    // fill.boards must not be 0.
    if (!AppendHudsonMessage(base, tk.clock, 1 + i % fill.boards, h, text)) {
      std::fprintf(stderr, "Hudson message %d not stored\n", i);
      CloseHudsonBase(base);
      return -1;
    }
    ++stored;
  }
  CloseHudsonBase(base);
  return stored;
}

bool FillJamArea(const std::string& path, int messages, const JamFill& fill, Rng& rng) {
  // Declared before jb so that it outlives the base, which is given a raw pointer into it.
  std::vector<std::uint8_t> subfields(kPostSubfieldBuffer);
  JamBase jb(path, subfields.data(), subfields.size());
  // Opening is tried first, so messages are added to a base that exists. The lock is taken once
  // and held for the whole fill.
  if (!(jb.OpenJamBase() || jb.CreateJamBase()) || !jb.LockJamBase(true)) {
    std::fprintf(stderr, "JAM base %s does not open\n", path.c_str());
    return false;
  }
  bool stored = true;
  for (int i = 0; i < messages && stored; ++i) {
    const std::string to = i % 50 == 0 ? kBenchCaller : "All";
    const std::string from = "Sender " + std::to_string(i % 89);
    const std::string subject = "JAM message " + std::to_string(i);
    // The serial restarts with each call, so ids are distinct within one fill but repeat between
    // areas.
    const std::string msgid = "2:250/10 " + std::to_string(0x10000000 + i);
    // Starts at 1 and runs on through the four subfields, so position - 1 is their total length
    // for AppendJamMessage.
    std::size_t position = 1;
    jb.AddJamSubfield(jamsub::kSenderName, true, from.data(), from.size(), position);
    jb.AddJamSubfield(jamsub::kReceiverName, true, to.data(), to.size(), position);
    jb.AddJamSubfield(jamsub::kSubject, true, subject.data(), subject.size(), position);
    jb.AddJamSubfield(jamsub::kMsgId, true, msgid.data(), msgid.size(), position);
    JamMessageHeader fields;
    fields.dateWritten = 1764590400u + static_cast<std::uint32_t>(i) * 60;
    fields.attribute = fill.attribute;
    if (fill.noChecksums) {
      fields.replyCrc = kJamNoChecksum;
      fields.passwordCrc = kJamNoChecksum;
    }
    stored = AppendJamMessage(jb, fields, position - 1, MessageText(rng, fill.shape, 300, 1500),
                              JamNameCrc(to));
    if (!stored) std::fprintf(stderr, "JAM message %d of %s not stored\n", i, path.c_str());
  }
  // Also reached after a failed append, because the loop ends through its condition rather than a
  // return.
  jb.UnlockJamBase(true);
  jb.CloseJamBase();
  return stored;
}

}  // namespace kivo::bench
