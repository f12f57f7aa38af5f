/*
 * Builds CONFIG.RA, MESSAGES.RA and MGROUPS.RA of a board from a crashmail configuration, a
 * description of its areas, or both. RunBoardCommand reads the inputs and hands them to
 * BoardWriter, whose Run reads the old areas, numbers the tosser's areas, merges, checks, encodes
 * and replaces the files. These steps share the writer's members, so their order is fixed:
 * ConfigRa, for example, needs the paths that Check sets. An error in the input is thrown as
 * BadInput where it is found and becomes one line on the error stream.
 */
#include "utils/kivocfg/board_files.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "door/config_ra.h"
#include "door/configuration.h"
#include "msgbase/area_config.h"
#include "msgbase/area_record.h"
#include "toolkit/platform/clock.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"
#include "toolkit/toolkit.h"
#include "tools/mkboard/board_description.h"
#include "utils/common/file_replace.h"
#include "utils/kivocfg/crashmail_config.h"

namespace kivo::cfgtool {

// The seven blanks line the text up under "Usage: ". RunBoardCommand prints "Usage:" itself and
// skips six of them, so one blank remains.
const char* const kBoardUsage =
    "       kivocfg board RA_DIR [--crashmail PREFS] [--areas DESCRIPTION]\n";

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPathField = 60;  // Text[60]: JAM bases and the CONFIG.RA paths
constexpr std::size_t kAreaNameField = 40;
constexpr int kHudsonBoards = 200;

// An error of the input, already in the words the operator reads.
struct BadInput {
  std::string message;
};

[[noreturn]] void Bad(const std::string& message) {
  throw BadInput{message};
}

std::string At(const std::string& file, int line) {
  return line > 0 ? file + ", line " + std::to_string(line) + ": " : file + ": ";
}

// An empty file gives an empty text and true; false comes only from a failed open.
bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Takes both host and DOS spellings: a leading slash or backslash, or a colon in second place as
// in C:\JAM\NET. An empty path is not absolute.
bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() > 1 && path[1] == ':');
}

std::string WithSeparator(std::string path) {
  AddBackslash(path);
  return path;
}

struct Inputs {
  std::string raDir;  // absolute, ending in "/"
  std::string prefsPath, descriptionPath;
  // Each of these two is empty when its option was not given; RunBoardCommand sees to it that at
  // least one is set.
  std::optional<TosserConfig> tosser;
  std::optional<std::string> description;
};

// What MESSAGES.RA holds before this run.
struct OldAreas {
  // Area numbers start at 1, so area n is records[n - 1]. Unused records are kept too, because
  // their position sets the numbers of those behind them.
  std::vector<AreaRecordBytes> records;
  std::map<int, std::string> jamBases;  // number -> base, for the used JAM records

  // Returns 0, which is no area number, when the base is unknown. The map is ordered, so of two
  // records with the same base the lower number wins.
  int FindBase(const std::string& base) const {
    for (const auto& [n, b] : jamBases) {
      if (SamePathText(b, base)) return n;
    }
    return 0;
  }
};

class BoardWriter {
 public:
  BoardWriter(Inputs in, Toolkit& tk, std::ostream& out) : in_(std::move(in)), tk_(tk), out_(out) {}

  void Run() {
    ReadOldAreas();
    NumberTosserAreas();
    Merge();
    Check();
    const std::string groups = GroupFile();
    const std::string areas = AreaFile();
    const std::string config = ConfigRa();
    // Every new file is written before any is put in place, so that a full disk changes nothing.
    Scratch scratches[] = {Write("MGROUPS", groups), Write("MESSAGES", areas),
                           Write("CONFIG", config)};
    for (Scratch& s : scratches) Replace(s);
    Report();
  }

 private:
  std::string Base(const std::string& base) const { return InHomeDir(in_.raDir, base); }

  void ReadOldAreas() {
    const std::string path = in_.raDir + "MESSAGES.RA";
    // Without an old file the list stays empty, and the tosser's new areas are numbered from 1.
    if (!FileExists(path)) return;
    SharedFile file;
    if (!OpenShared(tk_, file, path, 'R', kAreaRecordSize)) Bad(path + ": cannot open");
    AreaRecordBytes bytes{};
    while (file.ReadBlocks(bytes.data(), 1) == 1) {
      old_.records.push_back(bytes);
      AreaRecord a;
      DecodeAreaRecord(bytes, a);
      // The record is already in the list, so the list's size is its area number: 1 for the first.
      if (!a.areaName.empty() && a.IsJam() && !a.jamBase.empty())
        old_.jamBases[static_cast<int>(old_.records.size())] = a.jamBase;
    }
  }

  // Every area of the tosser gets its number: the one MESSAGES.RA gives its base, or the one
  // the description gives an area of that base, or the next free one after the old file's
  // highest record. A described area with a JAM base of its own keeps its number for itself; one
  // without a base changes whatever area has its number.
  void NumberTosserAreas() {
    if (in_.description) {
      // The description is parsed twice. This pass only learns which numbers and bases it gives;
      // Merge parses it again over the tosser's values, which need their numbers first.
      mkboard::Description scratch;
      std::string error;
      if (!mkboard::ParseBoardSections(*in_.description, scratch, error))
        Bad(in_.descriptionPath + ", " + error);
      described_ = scratch.areas;
    }
    if (!in_.tosser) return;
    std::set<int> reserved;
    for (const auto& a : described_) {
      if (!a.record.jamBase.empty()) reserved.insert(a.number);
    }
    std::vector<const TosserArea*> fresh;
    for (const TosserArea& t : in_.tosser->areas) {
      const std::string where = At(in_.prefsPath, t.line);
      if (t.base.empty()) Bad(where + "area \"" + t.tag + "\" names no JAM base");
      if (!IsAbsolute(t.base))
        Bad(where + "the base \"" + t.base + "\" of area \"" + t.tag + "\" is not a full path");
      // An area handled earlier sits either in fresh, still without a number, or in tosserAreas_,
      // so both are searched for the same base.
      for (const TosserArea* other : fresh) {
        if (SamePathText(other->base, t.base)) Bad(SameBaseError(t, *other));
      }
      for (const auto& [n, other] : tosserAreas_) {
        if (SamePathText(other->base, t.base)) Bad(SameBaseError(t, *other));
      }
      // The number in MESSAGES.RA goes before the description's, so a base that is already on the
      // board keeps its area number. The description is asked only while n is still 0.
      int n = old_.FindBase(t.base);
      if (n != 0) kept_++;
      for (const auto& a : described_) {
        // A described base goes through Base here as it does in Merge, so both places compare the
        // same spelling of the path.
        if (n == 0 && a.record.IsJam() && SamePathText(Base(a.record.jamBase), t.base))
          n = a.number;
      }
      if (n == 0) {
        // New areas wait until the loop is over, because a later tosser area may still claim a
        // fixed number.
        fresh.push_back(&t);
      } else if (const auto taken = tosserAreas_.find(n); taken != tosserAreas_.end()) {
        // Two bases can meet at one number: MESSAGES.RA has base X at area 5, the description
        // gives area 5 the base Y, and the tosser carries both X and Y.
        Bad(where + "area \"" + t.tag + "\" would be area " + std::to_string(n) +
            ", which is area \"" + taken->second->tag + "\" (line " +
            std::to_string(taken->second->line) + ")");
      } else {
        tosserAreas_[n] = &t;
      }
    }
    // Counting starts after the last old record, used or not, so gaps in the old file are not
    // filled.
    int next = static_cast<int>(old_.records.size());
    for (const TosserArea* t : fresh) {
      // With 10 old records and a described area 11 that has its own base, the first new area
      // skips 11 and becomes 12.
      do {
        ++next;
      } while (reserved.count(next) || tosserAreas_.count(next));
      if (next > kMaxAreas)
        Bad(At(in_.prefsPath, t->line) + "area \"" + t->tag + "\" would be area " +
            std::to_string(next) + ": a board has at most 2000 areas");
      tosserAreas_[next] = t;
      added_++;
    }
  }

  std::string SameBaseError(const TosserArea& t, const TosserArea& other) const {
    return At(in_.prefsPath, t.line) + "area \"" + t.tag + "\" has the base of area \"" +
           other.tag + "\" (line " + std::to_string(other.line) + ")";
  }

  // The tosser's values first, then the description's keys over them.
  void Merge() {
    if (in_.tosser) {
      const TosserConfig& t = *in_.tosser;
      // The tosser supplies the sysop and the addresses only. Name and origin are emptied so that
      // they stay blank unless the description sets them.
      board_.board.name.clear();
      board_.board.sysop = t.sysop;
      board_.board.origin.clear();
      board_.board.addresses = t.akas;
      for (const auto& [n, area] : tosserAreas_) {
        const std::string where = At(in_.prefsPath, area->line);
        // Tested here while the line in the tosser's file is at hand; Check tests the merged
        // record again, since the description may have changed it.
        if (area->tag.size() > kAreaNameField)
          Bad(where + "the tag \"" + area->tag + "\" is longer than the " +
              std::to_string(kAreaNameField) + " characters of an area name");
        if (area->base.size() > kPathField)
          Bad(where + "the base \"" + area->base + "\" is longer than the " +
              std::to_string(kPathField) + " characters of the record's field");
        mkboard::Area a;
        a.number = n;
        AreaRecord& r = a.record;
        r.areaName = area->tag;
        r.areaAttribute = kAreaJam;
        r.jamBase = area->base;
        switch (area->kind) {
          case TosserArea::Kind::kEcho:
            r.areaType = kAreaEchomail;
            r.areaAttribute |= kAreaEchoInfo;
            break;
          case TosserArea::Kind::kNetmail:
            r.areaType = kAreaNetmail;
            r.messageKinds = 1;  // private only, as netmail is
            break;
          case TosserArea::Kind::kLocal:
            r.areaType = kAreaLocal;
            break;
        }
        // The record stores the position of the address, counted from 0: the third AKA line gives
        // 2. The position must lie below kAkaCount because ConfigRa writes no more addresses than
        // that.
        const auto aka = std::find(t.akas.begin(), t.akas.end(), area->aka);
        if (aka == t.akas.end() || aka - t.akas.begin() >= int(configra::kAkaCount))
          Bad(where + "the aka " + FormatAddress(area->aka) + " of area \"" + area->tag +
              "\" is none of the first ten AKA lines");
        r.akaIndex = static_cast<std::uint8_t>(aka - t.akas.begin());
        board_.areas.push_back(a);
      }
    } else {
      board_.board = mkboard::BoardInfo{};
      board_.board.name.clear();
      board_.board.sysop.clear();
      board_.board.origin.clear();
    }
    if (in_.description) {
      std::string error;
      if (!mkboard::ParseBoardSections(*in_.description, board_, error))
        Bad(in_.descriptionPath + ", " + error);
    }
    // Check and Report rely on this order: the search for equal bases looks at the lower numbers,
    // and the list is printed by number.
    std::sort(board_.areas.begin(), board_.areas.end(),
              [](const mkboard::Area& a, const mkboard::Area& b) { return a.number < b.number; });
    for (mkboard::Area& a : board_.areas) {
      // Done after both sources are merged, so that Check compares and measures the paths in the
      // form in which they are written.
      if (a.record.IsJam()) a.record.jamBase = Base(a.record.jamBase);
    }
  }

  // A description's error names its section.
  std::string Where(int line) const { return At(in_.descriptionPath, line); }

  // Besides testing the merged board, this sets messageBase_ and fileBase_ and counts used_ and
  // hudsonAreas_. It therefore has to run once, before ConfigRa and Report.
  void Check() {
    const mkboard::BoardInfo& b = board_.board;
    const std::string board = Where(b.line) + "[board]: ";
    auto fits = [&](const std::string& what, const std::string& value, std::size_t cap) {
      if (value.size() > cap)
        Bad(board + "the " + what + " is longer than " + std::to_string(cap) + " characters");
    };
    // A board line of 0 means that no [board] section was read, so the name came from the tosser
    // and the message points to its file instead of the description.
    if (in_.tosser && b.sysop.size() > configra::kSysopNameLength && b.line == 0)
      Bad(At(in_.prefsPath, in_.tosser->sysopLine) + "the sysop's name is longer than " +
          std::to_string(configra::kSysopNameLength) + " characters");
    fits("name", b.name, configra::kSystemNameLength);
    fits("sysop's name", b.sysop, configra::kSysopNameLength);
    fits("origin", b.origin, configra::kDefaultOriginLength);
    // A path that is not given falls back to RA_DIR. The separator is added before the length test
    // and counts toward it: 60 characters without one become 61 and are refused.
    messageBase_ = WithSeparator(b.messageBase.empty() ? in_.raDir : Base(b.messageBase));
    fileBase_ = WithSeparator(b.fileBase.empty() ? in_.raDir : Base(b.fileBase));
    for (const std::string* path : {&messageBase_, &fileBase_}) {
      if (path->size() > kPathField)
        Bad((b.line ? board : in_.raDir + ": ") + "the path " + *path +
            " is longer than 60 characters; give a shorter message-base and file-base");
    }
    for (const mkboard::Group& g : board_.messageGroups) {
      if (g.record.name.size() > kAreaNameField)
        Bad(Where(g.line) + "group " + std::to_string(g.number) +
            ": the name is longer than 40 characters");
    }
    for (const mkboard::Area& a : board_.areas) {
      const AreaRecord& r = a.record;
      auto tosser = tosserAreas_.find(a.number);
      const std::string where = a.line ? Where(a.line) + "area " + std::to_string(a.number) + ": "
                                       : At(in_.prefsPath, tosser->second->line) + "area \"" +
                                             tosser->second->tag + "\": ";
      // The tosser goes on writing to its own base, so a description that turns the area into a
      // Hudson board or names another base is refused.
      if (tosser != tosserAreas_.end() &&
          (!r.IsJam() || !SamePathText(r.jamBase, tosser->second->base)))
        Bad(where + "this is the tosser's area \"" + tosser->second->tag + "\" (" +
            tosser->second->base + "); a description does not give it another base");
      // An area without a name is an unused one; AreaFile and Report pass over it in the same way.
      if (r.areaName.empty()) continue;
      if (r.areaName.size() > kAreaNameField) Bad(where + "the name is longer than 40 characters");
      if (r.originLine.size() > configra::kDefaultOriginLength)
        Bad(where + "the origin is longer than 60 characters");
      if (r.IsJam() && r.jamBase.empty()) Bad(where + "a JAM area needs jam = its base");
      if (r.IsJam() && r.jamBase.size() > kPathField)
        Bad(where + "the base " + r.jamBase + " is longer than 60 characters");
      if (!r.IsJam() && a.number > kHudsonBoards)
        Bad(where + "Hudson boards are numbered 1 to 200");
      // The index counts from 0, so with two addresses 0 and 1 are valid and 2 is not. Local areas
      // are not tested.
      if ((r.areaType == kAreaNetmail || r.areaType == kAreaEchomail) &&
          r.akaIndex >= b.addresses.size())
        Bad(where + "its aka " + std::to_string(r.akaIndex) + " names no address of the board");
      for (const mkboard::Area& other : board_.areas) {
        // Stopping at the area itself compares each pair once, and the message falls on the area
        // that comes later in the list.
        if (&other == &a) break;
        if (!other.record.areaName.empty() && r.IsJam() && other.record.IsJam() &&
            SamePathText(other.record.jamBase, r.jamBase))
          Bad(where + "area " + std::to_string(other.number) + " has the same base " + r.jamBase);
      }
      if (!r.IsJam()) hudsonAreas_++;
      used_++;
    }
  }

  std::string GroupFile() const { return mkboard::EncodeGroupFile(board_.messageGroups); }

  // Every record of the old file stays; one whose area is gone is left unused. A used record
  // keeps the board's bytes around the door's fields.
  std::string AreaFile() const {
    std::size_t count = old_.records.size();
    // The file never gets shorter: 10 old records and a highest area of 8 still give 10, while a
    // highest area of 12 gives 12.
    for (const auto& a : board_.areas) count = std::max(count, std::size_t(a.number));
    // Records start as zeros, and a name length of 0 marks an unused one. Areas that are gone, and
    // gaps between the numbers, thus need no further step.
    std::string all(count * kAreaRecordSize, '\0');
    for (const auto& a : board_.areas) {
      if (a.record.areaName.empty()) continue;
      AreaRecordBytes bytes{};
      const std::size_t i = std::size_t(a.number - 1);
      // The first byte of the name field is its length. Old bytes are taken over only from a
      // record that was in use; otherwise the area starts from zeros.
      if (i < old_.records.size() && old_.records[i][area_layout::kAreaName] != 0)
        bytes = old_.records[i];
      // Has to follow the copy, since it writes the door's fields over the old bytes.
      EncodeAreaRecord(a.record, bytes);
      std::memcpy(all.data() + i * kAreaRecordSize, bytes.data(), bytes.size());
    }
    return all;
  }

  std::string ConfigRa() {
    // Without an old CONFIG.RA the fields that EncodeConfigRa does not set stay zero.
    std::string record(configra::kRecordSize, '\0');
    const std::string path = in_.raDir + "CONFIG.RA";
    if (FileExists(path)) {
      // The board's other settings in the record are kept: a file that cannot be read whole as
      // one record is not written over.
      SharedFile file;
      if (!OpenShared(tk_, file, path, 'R', 1)) Bad(path + ": cannot open");
      if (file.SizeBytes() != configra::kRecordSize)
        Bad(path + ": " + std::to_string(file.SizeBytes()) + " bytes, a CONFIG.RA has " +
            std::to_string(configra::kRecordSize));
      if (file.ReadBytes(record.data(), record.size()) != record.size()) Bad(path + ": read error");
    }
    const mkboard::BoardInfo& b = board_.board;
    BoardConfig c;
    c.messageBasePath = messageBase_;
    c.fileBasePath = fileBase_;
    // Addresses beyond kAkaCount are not written. Their order is kept, because the akaIndex of the
    // areas refers to it.
    for (std::size_t i = 0; i < b.addresses.size() && i < configra::kAkaCount; ++i) {
      const NetAddress& a = b.addresses[i];
      c.akas[i] = Aka{a.zone, a.net, a.node, a.point};
    }
    c.systemName = b.name;
    c.sysopName = b.sysop;
    // The board's name stands in for a missing origin; Report gives its hint only when both are
    // empty.
    c.defaultOrigin = b.origin.empty() ? b.name : b.origin;
    c.longLogStyle = b.longLog;
    EncodeConfigRa(c, reinterpret_cast<std::uint8_t*>(record.data()));
    return record;
  }

  // A new file under its scratch name STEM.$$$ (removed again unless it is put in place).
  struct Scratch {
    std::string stem;
    // Stays open from Write to Replace, which flushes it and takes its host path from it.
    SharedFile file;
    std::unique_ptr<ScratchFile> remove;
  };

  Scratch Write(const std::string& stem, const std::string& bytes) {
    Scratch s{stem, {}, nullptr};
    if (!OpenShared(tk_, s.file, in_.raDir + stem + ".$$$", 'W', 1))
      throw BadInput{in_.raDir + stem + ".$$$: cannot create"};
    // Set up before the first byte is written, so that a write error below removes the unfinished
    // file as the exception leaves.
    s.remove = std::make_unique<ScratchFile>(s.file.hostPath());
    if (s.file.WriteBytes(bytes.data(), bytes.size()) != bytes.size())
      throw BadInput{in_.raDir + stem + ".$$$: write error (is the disk full?)"};
    return s;
  }

  // The scratch file, flushed, renamed over STEM.RA; the old file is kept as a backup until the
  // new one is in place.
  void Replace(Scratch& s) {
    const std::string target = in_.raDir + s.stem + ".RA";
    if (FileExists(target)) {
      SharedFile old;
      if (!OpenShared(tk_, old, target, 'R', 1)) throw BadInput{target + ": cannot open"};
      if (ReplaceFile(s.file, old, in_.raDir + s.stem + ".TMP") != ReplaceResult::kReplaced)
        throw BadInput{target + ": could not be replaced; it is left as it was"};
    } else {
      // Flushed before the rename, so that the final name does not appear before its contents have
      // been sent to the disk.
      if (!FlushToDisk(s.file) ||
          ::rename(s.file.hostPath().c_str(), HostPath(target).c_str()) != 0)
        throw BadInput{target + ": could not be written"};
    }
    // Reached only once the new file is in place; after any exception above, the guard still
    // removes the scratch file.
    s.remove->Keep();
  }

  void Report() {
    if (in_.tosser) {
      for (const std::string& note : in_.tosser->notes)
        out_ << in_.prefsPath << ", " << note << "\n";
    }
    for (const auto& a : board_.areas) {
      const AreaRecord& r = a.record;
      if (r.areaName.empty()) continue;
      const char* kind = r.areaType == kAreaNetmail    ? "netmail "
                         : r.areaType == kAreaEchomail ? "echomail"
                                                       : "local   ";
      std::string number = std::to_string(a.number);
      // Numbers are set right in four columns: 7 gets three blanks and 2000 none.
      out_ << std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') << number << "  " << kind
           << "  " << r.areaName << "  " << (r.IsJam() ? r.jamBase : "Hudson board " + number)
           << "\n";
    }
    out_ << "kivocfg: " << used_ << " areas in " << in_.raDir << "MESSAGES.RA";
    if (in_.tosser) out_ << " (" << kept_ << " of the tosser's kept, " << added_ << " new)";
    out_ << "; CONFIG.RA and MGROUPS.RA written\n";
    if (hudsonAreas_ > 0)
      out_ << "kivocfg: " << hudsonAreas_ << " areas live in the Hudson base in " << messageBase_
           << "\n";
    if (board_.board.origin.empty() && board_.board.name.empty()) {
      for (const auto& a : board_.areas) {
        if (a.record.areaType == kAreaEchomail && a.record.originLine.empty()) {
          out_ << "kivocfg: no origin given ([board] origin = ...): the origin lines of posted "
                  "echomail hold only the address\n";
          // One echomail area without an origin line is enough, so the hint appears once at most.
          break;
        }
      }
    }
  }

  Inputs in_;
  Toolkit& tk_;
  std::ostream& out_;
  OldAreas old_;
  std::vector<mkboard::Area> described_;
  // The pointers lead into the areas of in_.tosser, so that list must not change once
  // NumberTosserAreas has run.
  std::map<int, const TosserArea*> tosserAreas_;  // by area number
  mkboard::Description board_;
  std::string messageBase_, fileBase_;
  int kept_ = 0, added_ = 0, used_ = 0, hudsonAreas_ = 0;
};

}  // namespace

// Returns 2 for a wrong command line, 1 when an input is bad or a file cannot be read or written,
// and 0 when all three files are in place.
int RunBoardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Inputs in;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option needs a word behind it. As the last argument it does not match here and is
    // reported by the next branch.
    if ((a == "--crashmail" || a == "--areas") && i + 1 < args.size()) {
      std::string& slot = a == "--crashmail" ? in.prefsPath : in.descriptionPath;
      if (!slot.empty()) {
        err << "kivocfg: " << a << " is given twice\n";
        return 2;
      }
      slot = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      err << "kivocfg: " << a << (i + 1 < args.size() ? ": no such option\n" : ": needs a file\n");
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1 || (in.prefsPath.empty() && in.descriptionPath.empty())) {
    err << "Usage:" << (kBoardUsage + 6)
        << "Writes CONFIG.RA, MESSAGES.RA and MGROUPS.RA of the board in RA_DIR from crashmail's\n"
           "configuration and a description of the board's areas (at least one of them).\n";
    return 2;
  }
  std::error_code ec;
  const fs::path dir = fs::absolute(positional[0], ec);
  if (ec || !fs::is_directory(dir, ec)) {
    err << "kivocfg: " << positional[0] << ": no such directory\n";
    return 1;
  }
  // Run in /bbs with the argument ./ra, this gives /bbs/ra/. The directory has to be absolute
  // because it is also written into CONFIG.RA as a default path.
  in.raDir = WithSeparator(dir.lexically_normal().string());
  if (!in.prefsPath.empty()) {
    std::string text, error;
    if (!ReadWhole(in.prefsPath, text)) {
      err << "kivocfg: " << in.prefsPath << ": cannot read\n";
      return 1;
    }
    TosserConfig tosser;
    if (!ReadCrashmailConfig(text, tosser, error)) {
      err << "kivocfg: " << in.prefsPath << ", " << error << "\n";
      return 1;
    }
    in.tosser = std::move(tosser);
  }
  if (!in.descriptionPath.empty()) {
    std::string text;
    if (!ReadWhole(in.descriptionPath, text)) {
      err << "kivocfg: " << in.descriptionPath << ": cannot read\n";
      return 1;
    }
    in.description = std::move(text);
  }
  Toolkit tk(SystemClock());
  try {
    // The writer keeps a reference to tk, which therefore is declared outside the try block and
    // outlives it.
    BoardWriter(std::move(in), tk, out).Run();
  } catch (const BadInput& bad) {
    err << "kivocfg: " << bad.message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kivo::cfgtool
