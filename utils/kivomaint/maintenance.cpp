/*
 * Rewrites USERS.DAT without its deleted and idle callers and cuts MESSAGES.DUP to its newest
 * signatures. One Maintenance object holds both files open exclusively for the whole run, writes
 * each new content to a file beside the old one, flushes both and only then replaces them, users
 * first. A problem found before the first replacement therefore leaves both files as they were.
 * Idle time is counted on a simplified calendar in which each month has 31 days.
 */
#include "utils/kivomaint/maintenance.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "door/door_config.h"
#include "door/door_user.h"
#include "toolkit/bytes.h"
#include "toolkit/shared_files.h"
#include "toolkit/toolkit.h"
#include "utils/common/file_replace.h"
#include "utils/common/report.h"

namespace kivo {
namespace {

constexpr std::size_t kDupRecord = 4;
// 512 records of 4 bytes make reads of 2048 bytes.
constexpr std::size_t kDupChunkRecords = 512;
constexpr std::size_t kUserChunkRecords = 64;
// The width covers the bullet prefix as well as the name.
constexpr std::size_t kNameColumns = 55;
constexpr std::uint16_t kMaxIdleDays = 5000;

void UserFilesError(Report& r) {
  r.Bullet("File Error.");
  r.Bullet("Could not open/create the user files. USERS.DAT must not be in use by any");
  r.Line("   other processes, and there must be room to create the new file.");
}

// A part of the date text as a number: leading blanks, then digits only; anything else is 0.
int DatePart(std::string_view date, std::size_t pos) {
  // Text that ends before the wanted part gives 0 instead of an out-of-range substr. In "03-15-24"
  // the positions 0, 3 and 6 give 3, 15 and 24.
  if (pos >= date.size()) return 0;
  std::string_view part = date.substr(pos, 2);
  std::size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  if (i == part.size()) return 0;
  int value = 0;
  for (; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return 0;
    value = value * 10 + (part[i] - '0');
  }
  return value;
}

// The name as the report shows it: blanks, digits and the letters A-Z, a-z only.
std::string ShownName(std::string_view name) {
  std::string shown;
  for (char c : name) {
    if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      shown.push_back(c);
  }
  return shown;
}

// The name is cut or filled with dots so that the reason starts in the same column on each line. A
// head of 20 characters gets a space, 35 dots and a space, 57 in all, as does one of 55 with no
// dots.
std::string PurgeLine(std::string_view name, bool marked, int idleDays) {
  std::string head = std::string(kBulletPrefix) + ShownName(name);
  if (head.size() > kNameColumns) head.resize(kNameColumns);
  std::string line = head + ' ' + std::string(kNameColumns - head.size(), '\xFA') + ' ';
  line += marked ? std::string("Marked as deleted.")
                 : "Inactive for " + std::to_string(idleDays) + " days.";
  return line;
}

// Tells the user which step failed and what is left on disk. The default case is the failed swap:
// it returns early because its own last line already says the file is unchanged and where the new
// one is. That must agree with Replace, which keeps the scratch file in that case.
void ReplaceError(Report& r, ReplaceResult result, const std::string& file,
                  const std::string& scratch, const std::string& backup) {
  r.Bullet("File Error.");
  switch (result) {
    case ReplaceResult::kNotFlushed:
      r.Bullet("Could not write " + scratch + " to disk; there must be room for the new file.");
      break;
    case ReplaceResult::kNoBackup:
      r.Bullet("Could not replace " + backup + " by a copy of " + file + ".");
      break;
    default:
      r.Bullet("Could not put " + scratch + " in the place of " + file + ".");
      r.Line("   " + file + " is unchanged; " + scratch + " holds the new file.");
      return;
  }
  r.Line("   " + file + " is unchanged.");
}

// Serves both a short write and a failed flush, as a full disk may show up at either point.
void NoRoom(Report& r, const std::string& file, const std::string& scratch) {
  r.Bullet("File Error.");
  r.Bullet("Could not write " + scratch + ": there is no room for the new file.");
  r.Line("   " + file + " is unchanged.");
}

// What makes a record no door user record: a text whose length is beyond its field, or a field
// of a fixed form holding what no record of the door holds. Empty for a record of the door.
std::string UserRecordFault(const std::uint8_t* rec) {
  struct TextField {
    const char* name;
    std::size_t offset, length;
  };
  const TextField texts[] = {
      {"name", userfile::kName, userfile::kNameLength},
      {"local name", userfile::kLocalName, userfile::kLocalNameLength},
      {"last download date", userfile::kLastDownloadDate, userfile::kLastDownloadDateLength},
      {"last download time", userfile::kLastDownloadTime, userfile::kLastDownloadTimeLength},
  };
  auto tooLong = [&](const char* name, std::size_t offset, std::size_t length) {
    // A text field starts with a byte holding its length, followed by room for that many
    // characters at most. A larger count would reach into the next field.
    const std::size_t have = rec[offset];
    if (have <= length) return std::string();
    return "its " + std::string(name) + " is " + std::to_string(have) +
           " characters long, the field holds " + std::to_string(length);
  };
  // The lengths are checked first, so that GetText further down reads the date and time from
  // fields whose length byte is known to fit.
  for (const TextField& f : texts) {
    if (std::string fault = tooLong(f.name, f.offset, f.length); !fault.empty()) return fault;
  }
  const TextField lists[] = {{"filter", userfile::kFilters, userfile::kFilterLength},
                             {"keyword", userfile::kKeywords, userfile::kKeywordLength},
                             {"twit name", userfile::kTwits, userfile::kTwitLength}};
  for (const TextField& list : lists) {
    for (std::size_t i = 0; i < userfile::kListEntries; ++i) {
      // Entries stand one after another, each a length byte plus its characters, hence the step of
      // length + 1. The message counts entries from 1.
      const std::string fault =
          tooLong(list.name, list.offset + i * (list.length + 1), list.length);
      if (!fault.empty()) return fault + " (entry " + std::to_string(i + 1) + ")";
    }
  }
  // "None", or MM-DD-YY and HH:MM in digits.
  auto inForm = [&](std::size_t offset, std::size_t length, std::string_view form) {
    const std::string text = GetText(rec, offset, length);
    if (text == "None") return true;
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
      const bool digit = text[i] >= '0' && text[i] <= '9';
      // A 9 in the form stands for any digit, and other characters must match exactly. "03-15-24"
      // fits "99-99-99", "3-15-24" fails on its size; whether month and day exist is not checked.
      if (form[i] == '9' ? !digit : text[i] != form[i]) return false;
    }
    return true;
  };
  if (!inForm(userfile::kLastDownloadDate, userfile::kLastDownloadDateLength, "99-99-99"))
    return "its last download date is neither None nor MM-DD-YY";
  if (!inForm(userfile::kLastDownloadTime, userfile::kLastDownloadTimeLength, "99:99"))
    return "its last download time is neither None nor HH:MM";
  const std::string_view archivers = "ALZ";
  const std::string_view protocols = "XYZ";
  // A zero byte is refused too, since the view does not include the terminator of the literal.
  if (archivers.find(static_cast<char>(rec[userfile::kArchiver])) == std::string_view::npos)
    return "its archiver is none of A, L and Z";
  if (protocols.find(static_cast<char>(rec[userfile::kProtocol])) == std::string_view::npos)
    return "its protocol is none of X, Y and Z";
  return {};
}

// A file that is rewritten: the file itself, held exclusively from the start of the run, and
// the new content being written beside it.
struct Rewrite {
  SharedFile file;
  SharedFile fresh;
  // Empty until fresh has been created, so a run that stops earlier has no scratch file to answer
  // for. As the last member it is destroyed before the two files.
  std::optional<ScratchFile> scratch;
};

// Serves a single run: the open files and the limit are left in the members by the opening and
// loading steps, and the packing steps rely on them. An IsOpen() of false carries meaning: a
// closed file was missing, a closed fresh has nothing to replace.
class Maintenance {
 public:
  Maintenance(Toolkit& tk, const std::string& homeDir, std::ostream& out)
      : tk_(tk), home_(homeDir), r_(out) {}

  int Run(const std::vector<std::string>& args) {
    r_.Line();
    r_.Line("KIVO 1.6 Maintainance program");
    r_.Line(RuleLine(0xCD, 79));
    if (args.empty()) {
      r_.Bullet("Number of idle days to purge users was not specified.");
      r_.Bullet("Usage: KIVOMAINT <idle_days>");
      return kMaintenanceFailed;
    }
    std::optional<std::uint16_t> idle = ParseIdleDays(args[0]);
    if (!idle) {
      r_.Bullet("Number of idle days is not valid. ");
      r_.Bullet("Range: 1-5000");
      return kMaintenanceFailed;
    }
    // Both files are had, checked and written anew before either is replaced, so that a file
    // held by a door or a damaged one stops the run before anything has changed.
    if (!OpenUsers() || !OpenDuplicates()) return kMaintenanceFailed;
    if (!users_.file.IsOpen() && !dup_.file.IsOpen()) {
      r_.Bullet("There is no USERS.DAT yet: nothing to do.");
      return kMaintenanceDone;
    }
    if (!users_.file.IsOpen()) r_.Bullet("There is no USERS.DAT yet: no callers to pack.");
    // Needed even when just one of the two files exists. Reading it before any packing means that
    // a missing or older KIVO.CFG stops the run early.
    if (!LoadDupLimit()) return kMaintenanceFailed;
    if (users_.file.IsOpen() && !PackUsers(*idle)) return kMaintenanceFailed;
    if (dup_.file.IsOpen() && !PackDuplicates()) return kMaintenanceFailed;
    // Both new files must be on disk before the first swap. If the flush were left to the
    // replacements, a full disk could show up for MESSAGES.DUP after USERS.DAT had already
    // changed.
    for (Rewrite* w : {&users_, &dup_}) {
      if (w->fresh.IsOpen() && !FlushToDisk(w->fresh)) {
        NoRoom(r_, w == &users_ ? "USERS.DAT" : "MESSAGES.DUP",
               w == &users_ ? "USERS.$$$" : "MESSAGES.$$$");
        return kMaintenanceFailed;
      }
    }
    // The new user file exists whenever USERS.DAT does, so the file is swapped even if no caller
    // was removed.
    if (users_.fresh.IsOpen() && !Replace(users_, "USERS.DAT", "USERS.$$$", "USERS.TMP")) {
      return kMaintenanceFailed;
    }
    if (dup_.fresh.IsOpen() && !Replace(dup_, "MESSAGES.DUP", "MESSAGES.$$$", "MESSAGES.TMP")) {
      // Without a user file nothing has been changed yet, so this is a plain failure. Otherwise
      // USERS.DAT is already packed and the separate exit code says so.
      if (!users_.fresh.IsOpen()) return kMaintenanceFailed;
      r_.Bullet("USERS.DAT was packed; only MESSAGES.DUP was left as it was.");
      return kMaintenanceUsersOnly;
    }
    return kMaintenanceDone;
  }

 private:
  // USERS.DAT held and checked, USERS.$$$ created; a missing USERS.DAT is left closed.
  bool OpenUsers() {
    SharedFile& users = users_.file;
    if (!OpenShared(tk_, users, home_ + "USERS.DAT", 'R', userfile::kRecordSize,
                    Sharing::Exclusive)) {
      // A missing file counts as success here; Run sees from the closed file that there is nothing
      // to pack.
      if (LastOpenError() == FileError::NotFound) return true;
      UserFilesError(r_);
      return false;
    }
    if (IsReadOnlyFile(users)) {
      r_.Bullet("File Error.");
      r_.Bullet("USERS.DAT is read-only; it is left as it is.");
      return false;
    }
    const std::uint64_t size = users.SizeBytes();
    // A remainder means a partial record at the end, which packing by whole records could not
    // carry over. An empty file passes as zero records.
    if (size % userfile::kRecordSize != 0) {
      r_.Bullet("File Error.");
      r_.Bullet("USERS.DAT is damaged: its " + std::to_string(size) +
                " bytes are no whole number of " + std::to_string(userfile::kRecordSize) +
                "-byte records.");
      r_.Line("   It is left as it is.");
      return false;
    }
    // The contents are checked before USERS.$$$ is created, so a refused file leaves no new file
    // beside it.
    if (!CheckUserRecords()) return false;
    if (!OpenShared(tk_, users_.fresh, home_ + "USERS.$$$", 'W', userfile::kRecordSize,
                    Sharing::Exclusive)) {
      UserFilesError(r_);
      return false;
    }
    users_.scratch.emplace(users_.fresh.hostPath());
    return true;
  }

  // Every record must be one the door can have written.
  bool CheckUserRecords() {
    SharedFile& users = users_.file;
    std::vector<std::uint8_t> chunk(kUserChunkRecords * userfile::kRecordSize);
    std::uint64_t number = 0;
    while (std::size_t got = users.ReadBlocks(chunk.data(), kUserChunkRecords)) {
      // The number runs on across chunks. The report counts records from 1 but bytes from 0: with
      // number 2 it names record 3 at twice the record size.
      for (std::size_t i = 0; i < got; ++i, ++number) {
        const std::string fault = UserRecordFault(chunk.data() + i * userfile::kRecordSize);
        if (fault.empty()) continue;
        r_.Bullet("File Error.");
        r_.Bullet("USERS.DAT is not a door user file: record " + std::to_string(number + 1) +
                  " (at byte " + std::to_string(number * userfile::kRecordSize) + ")");
        r_.Line("   cannot be the door's: " + fault + ".");
        r_.Line("   It is left as it is.");
        return false;
      }
    }
    // PackUsers reads on from the current position. Without this step it would start at the end,
    // copy nothing, and an empty file would replace USERS.DAT.
    users.SeekRecord(0);
    return true;
  }

  // MESSAGES.DUP held; a missing one is left closed.
  bool OpenDuplicates() {
    if (OpenShared(tk_, dup_.file, home_ + "MESSAGES.DUP", 'R', kDupRecord, Sharing::Exclusive))
      return true;
    if (LastOpenError() == FileError::NotFound) return true;  // no database: nothing to pack
    r_.Bullet("File Error.");
    r_.Bullet("Could not open MESSAGES.DUP. It must not be in use by any other processes.");
    r_.Line("   USERS.DAT and MESSAGES.DUP are left as they are.");
    return false;
  }

  // Copies the records to keep into USERS.$$$ in their old order and lists each one it drops.
  // USERS.DAT itself is just read.
  bool PackUsers(std::uint16_t idleDays) {
    r_.Bullet("User packing");
    const DayNumber today = TodayDayNumber(tk_.clock);
    const int year = tk_.clock.Now().year;
    std::uint32_t deleted = 0;
    std::uint16_t kept = 0;
    std::vector<std::uint8_t> chunk(kUserChunkRecords * userfile::kRecordSize);
    while (std::size_t got = users_.file.ReadBlocks(chunk.data(), kUserChunkRecords)) {
      for (std::size_t i = 0; i < got; ++i) {
        std::uint8_t* rec = chunk.data() + i * userfile::kRecordSize;
        const std::string date =
            GetText(rec, userfile::kLastDownloadDate, userfile::kLastDownloadDateLength);
        // "None" has to be caught before the date is taken apart, because DatePart would turn it
        // into month 0 and day 0. With 0 idle days such a caller stays below the smallest allowed
        // limit of 1 and goes only when marked as deleted.
        const int idle = date == "None" ? 0 : IdleDaysSince(LastDownloadDay(date, year), today);
        const bool marked = GetFlag(rec, userfile::kMarkedDeleted);
        // The limit itself counts as idle: with IDLE_DAYS 30 a caller at 30 days is removed and
        // one at 29 stays.
        if (marked || idle >= idleDays) {
          ++deleted;
          r_.Line(PurgeLine(GetText(rec, userfile::kName, userfile::kNameLength), marked, idle));
          continue;
        }
        // Each record stores its own position, so the survivors are numbered anew from 0. If the
        // second of three is dropped, the third changes from 2 to 1.
        PutU16(rec, userfile::kRecordNumber, kept);
        if (users_.fresh.WriteBlocks(rec, 1) != 1) {
          NoRoom(r_, "USERS.DAT", "USERS.$$$");
          return false;
        }
        ++kept;
      }
    }
    r_.Bullet(std::to_string(deleted) + " records deleted.");
    return true;
  }

  bool LoadDupLimit() {
    SharedFile config;
    if (!OpenShared(tk_, config, home_ + "KIVO.CFG", 'R', doorcfg::kRecordSize,
                    Sharing::Exclusive)) {
      r_.Bullet("File Error.");
      r_.Bullet("Could not open the KIVO.CFG file.");
      return false;
    }
    std::array<std::uint8_t, doorcfg::kRecordSize> record{};
    const std::uint64_t size = config.SizeBytes();
    // A file shorter than a current record is refused, which catches the older layout. In a longer
    // one just the first record is read.
    if (size < record.size() || config.ReadBytes(record.data(), record.size()) != record.size()) {
      r_.Bullet("File Error.");
      r_.Bullet("KIVO.CFG holds " + std::to_string(size) + " bytes, not the " +
                std::to_string(doorcfg::kRecordSize) + " of a configuration record.");
      r_.Line("   A configuration of the older layout is converted with kivoconvert first.");
      return false;
    }
    dupLimit_ = GetU16(record.data(), doorcfg::kDupLimit);
    return true;
  }

  // Reports the database and writes its newest dupLimit signatures to MESSAGES.$$$ when it
  // holds more.
  bool PackDuplicates() {
    SharedFile& dup = dup_.file;
    r_.Bullet("Duplicate database packing");
    const std::uint64_t count = dup.RecordCount();
    r_.Bullet("File contains " + std::to_string(count) + " signatures");
    r_.Bullet("Limit is " + std::to_string(dupLimit_) + " signatures");
    // At or below the limit MESSAGES.$$$ is not created, and Run takes the closed file as the sign
    // that there is nothing to flush or replace.
    if (count <= dupLimit_) return true;
    r_.Bullet("Purging " + std::to_string(count - dupLimit_) + " signatures");
    // Tested only once there is something to purge, so a read-only database within its limit does
    // not fail the run.
    if (IsReadOnlyFile(dup)) {
      r_.Bullet("File Error.");
      r_.Bullet("MESSAGES.DUP is read-only; it is left as it is.");
      return false;
    }
    if (!OpenShared(tk_, dup_.fresh, home_ + "MESSAGES.$$$", 'W', kDupRecord, Sharing::Exclusive)) {
      r_.Bullet("File Error.");
      r_.Bullet("Could not create MESSAGES.$$$; there must be room to create the new file.");
      return false;
    }
    dup_.scratch.emplace(dup_.fresh.hostPath());
    // The newest dupLimit signatures, in their order (and whatever stands behind the last
    // whole one).
    dup.SeekRecord(count - dupLimit_);
    std::vector<std::uint8_t> chunk(kDupChunkRecords * kDupRecord);
    while (std::size_t got = dup.ReadBytes(chunk.data(), chunk.size())) {
      if (dup_.fresh.WriteBytes(chunk.data(), got) != got) {
        NoRoom(r_, "MESSAGES.DUP", "MESSAGES.$$$");
        return false;
      }
    }
    return true;
  }

  // Swaps one finished file in and reports a failure. The scratch file is kept when it has become
  // the real file, and also when the swap failed, since the message then points the user to it.
  bool Replace(Rewrite& w, const std::string& file, const std::string& scratch,
               const std::string& backup) {
    const ReplaceResult result = ReplaceFile(w.fresh, w.file, home_ + backup);
    if (result == ReplaceResult::kReplaced || result == ReplaceResult::kNotReplaced) {
      w.scratch->Keep();
    }
    if (result == ReplaceResult::kReplaced) return true;
    ReplaceError(r_, result, file, scratch, backup);
    return false;
  }

  Toolkit& tk_;
  // Ends in a separator, as file names are appended to it directly.
  const std::string home_;
  Report r_;
  Rewrite users_;
  Rewrite dup_;
  // Set by LoadDupLimit, which has to run before PackDuplicates; the initial 0 would purge the
  // whole database.
  std::uint16_t dupLimit_ = 0;
};

}  // namespace

// The object lives just for this call, so both files are released when it returns.
int RunMaintenance(Toolkit& tk, const std::string& homeDir, const std::vector<std::string>& args,
                   std::ostream& out) {
  return Maintenance(tk, homeDir, out).Run(args);
}

// Takes leading blanks followed by digits to the end: "  30" and "030" give 30, while "30 ",
// "+30", "0", "5001" and an empty text are refused.
std::optional<std::uint16_t> ParseIdleDays(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return std::nullopt;
  unsigned value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (value > kMaxIdleDays) return std::nullopt;  // never wraps, however long the number
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Gives each month 31 days and so each year 372, which keeps later dates larger without a
// calendar. For 03-15-24 read as 2024 it gives 124 * 372 + 2 * 31 + 15 = 46205. Differences can
// exceed the real ones: from February 28 to March 1 counts as 4 days. The result is compared with
// TodayDayNumber, so both must use the same scale.
DayNumber LastDownloadDay(std::string_view date, int currentYear) {
  const int month = DatePart(date, 0);
  const int day = DatePart(date, 3);
  const int year = FullYearOf(DatePart(date, 6), currentYear);
  return static_cast<DayNumber>((year - 1900) * 372 + (month - 1) * 31 + day);
}

// A last download dated today or in the future counts as 0 idle days, so a clock that was set back
// does not get a caller purged.
int IdleDaysSince(DayNumber lastDownload, DayNumber today) {
  return today > lastDownload ? today - lastDownload : 0;
}

}  // namespace kivo
