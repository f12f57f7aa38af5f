/*
 * Runs a mail download from the area scan to the transfer and the records kept afterwards.
 * DownloadFlow drives it: ScanArea fills the packet area by area, while the scan object gathers
 * the counters and the personal messages, and the last-read pointers are staged in the door
 * context. Each return after the scan has begun must settle those pointers, either with MarkRead,
 * which commits them and marks the personal mail, or with LoadPointers, which drops them. Logoff
 * does not return, so all records have to be made before it.
 */
#include "packet/download_flow.h"

#include <memory>
#include <string_view>

#include "door/call.h"
#include "door/conference_selection.h"
#include "door/door_context.h"
#include "door/last_read.h"
#include "door/screen_helpers.h"
#include "msgbase/jam_base.h"
#include "msgbase/text_buffer.h"
#include "packet/command_line.h"
#include "packet/hudson_scan.h"
#include "packet/jam_scan.h"
#include "packet/new_files.h"
#include "packet/packet_files.h"
#include "packet/packing_scan.h"
#include "toolkit/activity_log.h"
#include "toolkit/call_activity.h"
#include "toolkit/console.h"
#include "toolkit/external.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/prompts.h"
#include "toolkit/screen_file.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"
#include "toolkit/transfer_cause.h"

namespace kivo {

namespace {

// Shortest time between two status redraws caused by packed messages, so a fast scan is not slowed
// by drawing.
constexpr std::int64_t kStatusEveryMs = 30;

void UpdateStatus(DoorContext& door, const ScanCounters& counters) {
  door.tk.settings.statusText = DownloadStatusText(counters);
  DrawStatusLine(door.tk);
}

// Asks a timed yes/no question in the download's colours; true for Yes.
bool Ask(DoorContext& door, std::string_view question, char defaultLetter, int seconds) {
  Indent(door);
  Colour(door, 25);
  PutText(door.tk, question);
  Colour(door, 29);
  return AskYesNoTimed(door.tk, defaultLetter, seconds) == 'Y';
}

// The log's reason for a download that did not complete.
std::string DownloadFailureCause(DoorContext& door, bool remote, const std::string& sendTemplate,
                                 const std::string& command, std::uint16_t result) {
  // An empty template is tested first, because then no program ran and the result code says
  // nothing about one. For a local copy the code is only 0 or 1, so the reason is found by
  // examining the folder; if that shows no problem, the copy itself is blamed.
  if (remote) {
    if (sendTemplate.empty())
      return "No send command for " + std::string(1, door.caller.user.protocol) + "modem";
    return "Send program " + command + ": " + ProgramResultCause(result);
  }
  std::string folder = LocalFolderProblem(door.config.localDownloadDir);
  if (folder.empty())
    folder = "the packet could not be copied into " + HostPath(door.config.localDownloadDir);
  return "Local download: " + folder;
}

void RecordDownloadTime(DoorContext& door) {
  DoorUser& user = door.caller.user;
  user.lastDownloadDate = DayNumberToText(TodayDayNumber(door.tk.clock));
  std::string time;
  // If the time cannot be put into text, the earlier time stays, although the date has already
  // been replaced.
  if (HoursMinutesText(SecondsSinceMidnight(door.tk.clock), time)) user.lastDownloadTime = time;
}

// Today's packed date-time minus 100: below every file stamp of today.
void RecordNewFilesSince(DoorContext& door) {
  const LocalTime now = door.tk.clock.Now();
  door.caller.user.newFilesSince = PackedDate(now.year, now.month, now.day) - 100u;
}

void MarkRead(DoorContext& door, const ReceivedList& received) {
  CommitPointers(door);
  MarkPersonalReceived(door, received);
}

// Scans one area into the packet; false when no message buffer could be had.
bool ScanArea(DoorContext& door, PackingScan& scan, int n, const AreaRecord& area,
              std::uint8_t selection) {
  std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
  if (!buffer) return false;
  scan.messageBuffer = buffer.get();
  if (area.IsJam()) {
    // A JAM area without a base path, a board number above kHudsonBoards or a Hudson base that is
    // not open is passed over and still counts as success. Only a missing buffer returns false and
    // ends the whole download.
    if (!area.jamBase.empty()) {
      ScanJamArea(door.tk, scan, door.pointers.jam, n, area.jamBase, door.tk.call.userName,
                  selection);
    }
  } else if (n <= kHudsonBoards && door.hudson.IsOpen()) {
    ScanHudsonArea(scan, door.hudson, door.pointers.hudson, n, selection);
  }
  // The scan holds a bare pointer to a buffer that is freed on return, so it is cleared here; each
  // area reserves its own.
  scan.messageBuffer = nullptr;
  return true;
}

// The width of the first column varies so that rows and totals line up. An area row stands at
// column 37 after its backspace and passes 5; the totals label ends at 35 and passes 7. Both end
// at 42, under "New".
void TableCounts(DoorContext& door, const CounterSet& c, int newWidth) {
  Colour(door, 19);
  PutText(door.tk, BlankPadNumber(c.newCount, newWidth));
  Colour(door, 21);
  PutText(door.tk, BlankPadNumber(c.keyword, 9) + BlankPadNumber(c.filtered, 9) +
                       BlankPadNumber(c.personal, 9));
  Colour(door, 20);
  PutLine(door.tk, BlankPadNumber(c.packed, 9));
}

}  // namespace

std::string DownloadStatusText(const ScanCounters& counters) {
  std::string text = BlankPadNumber(counters.total.newCount, 5);
  text += '\xF9';
  text += std::to_string(counters.total.packed);
  // With the new count within five digits, the cut at 12 leaves six for the packed count. 7 new
  // and 3 packed give four blanks, 7, the 0xF9 character and 3.
  return text.substr(0, 12);
}

void MarkPersonalReceived(DoorContext& door, const ReceivedList& list) {
  // A working copy, because entries are crossed off below by setting their area to 0. That value
  // also means a Hudson message, so the Hudson pass has to be finished before the JAM pass starts
  // crossing off.
  ReceivedList received = list;
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (received[i].area == 0) MarkHudsonReceived(door.hudson, received[i].position >> 16);
  }
  // Opens a JAM base once for all its messages. With areas 5, 7, 5 the first round handles entries
  // 0 and 2 together, the second handles area 7, and the third finds its entry already set to 0.
  for (std::size_t i = 0; i < received.size(); ++i) {
    const std::uint16_t a = received[i].area;
    if (a == 0 || a > door.areas.areaCount) continue;
    AreaRecord area;
    if (!ReadAreaRecord(door.areas, a, area) || area.jamBase.empty()) continue;
    // Declared before the base, which works on this memory through a raw pointer, so that it is
    // destroyed after it.
    std::vector<std::uint8_t> subfields(kPackSubfieldBuffer);
    JamBase base(area.jamBase, subfields.data(), subfields.size());
    if (!base.OpenJamBase()) continue;
    // Entries are crossed off only under the lock. If it cannot be had, a later entry of the same
    // area makes another attempt; a message that cannot be read is crossed off and not tried
    // again.
    if (LockJamBaseRetrying(base, door.tk.clock, false)) {
      for (std::size_t k = i; k < received.size(); ++k) {
        if (received[k].area != a) continue;
        received[k].area = 0;
        const std::uint32_t number = received[k].position;
        if (base.ReadJamMessage(number, false)) {
          base.header.attribute |= kJamRead;
          base.WriteJamMessage(number);
        }
      }
      base.UnlockJamBase(false);
    }
    base.CloseJamBase();
  }
}

void Logoff(DoorContext& door) {
  Toolkit& tk = door.tk;
  ClearScreen(tk);
  SendScreenFile(tk, door.config.goodbyeFile, "*");
  // The goodbye screen has to leave the output buffer before the line is dropped; the pause below
  // gives it further time to arrive.
  DrainOutput(tk);
  LogLine(tk, 'R', "Logoff requested from door");
  PauseSeconds(tk, 1);
  HangUp(tk);
  // A second attempt if the first did not drop the carrier.
  if (CarrierPresent(tk)) HangUp(tk);
  // Set before EndCall, which does not come back.
  tk.settings.exitCode = 0;
  EndCall(tk);
}

void AutomaticLogoff(DoorContext& door) {
  Toolkit& tk = door.tk;
  Indent(door);
  Colour(door, 16);
  PutLine(tk, "Automatic logoff requested... ");
  Indent(door);
  Colour(door, 16);
  PutText(tk, "Press (S)top, (L)ogoff or wait to logoff in  ");
  Colour(door, 12);
  DrainOutput(tk);
  for (int n = 9; n >= 1; --n) {
    // The backspace puts each digit over the one before; the first takes the place of the prompt's
    // last blank.
    PutText(tk, std::string("\b") + static_cast<char>('0' + n));
    PauseSeconds(tk, 1);
    // Keys are looked at once a second, after the pause. A key other than S or L is used up
    // without stopping the count, and after the 1 the loop runs out into Logoff, as L does.
    if (!KeyReady(tk)) continue;
    const std::uint8_t key = GetKey(tk);
    if (key == 'S' || key == 's') {
      ClearLine(tk);
      Indent(door);
      Colour(door, 16);
      PutLine(tk, "Logoff aborted");
      PutBlankLines(tk, 1);
      PressSpacePrompt(door);
      return;
    }
    if (key == 'L' || key == 'l') break;
  }
  Logoff(door);
}

void DownloadFlow(DoorContext& door) {
  Toolkit& tk = door.tk;
  DoorUser& user = door.caller.user;
  CallActivity activity(tk, "during the download");
  LogLine(tk, 'E', "Download requested");
  ClearScreen(tk);
  if (!RecreateWorkDirectory(door)) {
    WorkDirectoryFailed(door);
    return;
  }

  ScanCaller caller;
  caller.user = &user;
  caller.upperName = door.caller.upperName;
  caller.upperAlias = door.caller.upperAlias;
  caller.packetLimit = door.caller.packetLimit;
  caller.conferenceLimit = door.caller.conferenceLimit;
  PacketFiles files(tk);
  PackingScan scan(files, caller);
  scan.writer.createIndexes = user.createIndexes;
  int spinner = 0;
  // This callback and the next hold references to locals of this function, so the scan must not
  // outlive it. The spinner position is shared with the new-files scan further down.
  scan.spin = [&] { Spin(tk, spinner); };
  // A packed message moves the counters: the status line follows at the local painter's pace
  // (each area row and the totals redraw it as well).
  std::int64_t statusDrawnMs = tk.clock.MonotonicMs();
  scan.packed = [&] {
    const std::int64_t now = tk.clock.MonotonicMs();
    // With the last drawing at 1000, a message packed at 1020 is skipped and one at 1030 draws.
    // The second test lets the drawing go on if the clock should step back, instead of waiting
    // until it has caught up.
    if (now - statusDrawnMs < kStatusEveryMs && now >= statusDrawnMs) return;
    statusDrawnMs = now;
    UpdateStatus(door, scan.counters);
  };

  // Long fields for the readers that take them from HEADERS.DAT: the same setting as QWKE.
  HeadersDat headers(tk.clock.Now().year);
  if (user.qwkePackets) {
    headers.Create(tk, [&door] { FatalWriteError(door); });
    scan.headers = &headers;
  }

  // The area loop reads records in sequence and counts n beside them, so the file must stand at
  // its first record for n to be the area's number.
  RewindAreaFile(door.areas);
  CreateMessageFile(door, files, scan.packedAreas);
  scan.counters.StartPacket();
  scan.writer.packetPosition = 2;
  scan.received.Clear();
  // Off while the scan runs, when the caller has nothing to type. Both the memory failure and the
  // normal end of the scan must turn it on again.
  tk.settings.idleCheck = false;

  // Heading.
  if (user.lastDownloadDate != "None") {
    Colour(door, 18);
    PutText(tk, "The last packet downloaded was on " + user.lastDownloadDate + " at " +
                    user.lastDownloadTime);
  } else {
    // As wide as the sentence above with an 8-character date and a 5-character time (34 + 8 + 4 +
    // 5 = 51), so the title keeps its column.
    PutText(tk, std::string(51, ' '));
  }
  Colour(door, 14);
  PutLine(tk, "               DOWNLOAD MAIL");
  PutBlankLines(tk, 1);
  Colour(door, 3);
  PutLine(tk, "Area  Conference Name         Flags    New   Keyword   Filter  Personal   Total");
  SeparatorLine(door);

  // The areas, one table row each.
  AreaRecord area;
  // The record is read in the loop condition, so areas skipped by continue still move the file on
  // and n stays in step.
  for (int n = 1; n <= door.areas.areaCount && ReadNextAreaRecord(door.areas, area); ++n) {
    if (!CanReadArea(door, area)) continue;
    const std::uint8_t selection = user.areaSelection[static_cast<std::size_t>(n)];
    // An area the caller did not select is still scanned when a global keyword or personal search
    // is on, as it may hold a match.
    if (selection == 0 && !user.globalKeywords && !user.globalPersonal) continue;
    const std::string letters = AreaSelectionLetters(selection);
    UpdateStatus(door, scan.counters);
    Colour(door, 9);
    // The carriage return reuses the line. An unselected area in which nothing was packed ends
    // without a line feed, so the next area's row is drawn over it.
    PutText(tk, "\r" + BlankPadNumber(n, 4) + "  ");
    Colour(door, 10);
    PutText(tk, PadRight(area.areaName, 23) + " ");
    if (selection != 0) {
      Colour(door, 11);
      PutText(tk, letters + "   ");
    } else {
      PutText(tk, std::string(8, ' '));
    }
    Colour(door, 15);

    scan.counters.StartArea();
    if (!ScanArea(door, scan, n, area, selection)) {
      PutBlankLines(tk, 2);
      Colour(door, 4);
      PutLine(tk, "<!> Could not initalize memory, please inform the Sysop.");
      PutBlankLines(tk, 1);
      PressSpacePrompt(door);
      tk.settings.idleCheck = true;
      // Nothing of this packet reaches the caller: what was staged so far is dropped.
      LoadPointers(door);
      return;
    }
    const CounterSet& counts = scan.counters.area;
    if (counts.packed > 0) {
      LogLine(tk, 'E',
              "Packed " + BlankPadNumber(counts.packed, 4) + " in area " + BlankPadNumber(n, 4) +
                  " - " + area.areaName);
      Colour(door, 11);
      // Goes back over the 8 columns of the flags and writes them again now that something was
      // packed; for an unselected area they were blank until here.
      PutText(tk, std::string(8, '\b') + letters + "   ");
    }
    if (selection != 0 || counts.packed > 0) {
      // Steps back onto the spinner's column, so that the first count overwrites it.
      PutText(tk, "\b");
      TableCounts(door, counts, 5);
    }
    // Looked at between areas. This break and the one for S below only end the scan: what has been
    // packed so far is still totalled and offered as a packet.
    if (!user.ignoreLimits && scan.counters.total.packed >= door.caller.packetLimit) {
      Colour(door, 8);
      PutLine(tk, "      Maximum messages limit reached");
      break;
    }
    if (KeyReady(tk)) {
      const std::uint8_t key = GetKey(tk);
      if (key == 'S' || key == 's') {
        Colour(door, 8);
        ClearLine(tk);
        PutLine(tk, "      Quit scanning requested");
        break;
      }
    }
  }

  // Totals.
  SeparatorLine(door);
  Colour(door, 12);
  PutText(tk, "                             Totals");
  TableCounts(door, scan.counters.total, 7);
  UpdateStatus(door, scan.counters);

  const std::uint32_t packed = scan.counters.total.packed;
  // Called whether or not the file was created, and ahead of the archiver, which must find it
  // complete.
  headers.Close();
  // Has to follow the area loop, since both the conference list and the message count depend on
  // what was packed.
  WritePacketControlFiles(door, files, scan.packedAreas, packed);
  LogLine(tk, 'E', std::to_string(packed) + " messages packed");
  door.totals.packed += packed;
  PutBlankLines(tk, 2);

  // New files.
  int newFiles = 0;
  bool filesListed = false;
  if (user.scanNewFiles) {
    Indent(door);
    Colour(door, 26);
    PutText(tk, "Scanning for new files...  ");
    Colour(door, 15);
    const std::int16_t found = NewFilesScan(door, [&] { Spin(tk, spinner); });
    PutLine(tk, found == -1 ? "\bAborted" : "\b ");
    PutBlankLines(tk, 1);
    // An aborted scan leaves newFiles at 0 and its line out of the summary, while the mail is
    // offered as usual.
    if (found != -1) {
      newFiles = found;
      filesListed = true;
    }
  }
  Indent(door);
  Colour(door, 22);
  PutText(tk, "Number of messages inserted:   ");
  Colour(door, 23);
  PutLine(tk, BlankPadNumber(packed, 5));
  if (filesListed) {
    Indent(door);
    Colour(door, 22);
    PutText(tk, "Number of new files found:     ");
    Colour(door, 23);
    PutLine(tk, BlankPadNumber(newFiles, 5));
  }
  PutBlankLines(tk, 1);
  DrainOutput(tk);
  // The scan can use up much of the caller's time; this leaves at least three minutes for the
  // questions and the transfer.
  if (tk.call.minutesLeft < 3) tk.call.minutesLeft = 3;
  tk.settings.idleCheck = true;

  // New files alone are enough to offer a packet, even with no message in it.
  if (packed + newFiles == 0) {
    Indent(door);
    Colour(door, 24);
    PutLine(tk, "Sorry, no mail to download at this time.");
    PutBlankLines(tk, 1);
    PressSpacePrompt(door);
    LoadPointers(door);
    return;
  }

  if (!Ask(door, "Do you wish to receive this packet? ", 'Y', 30)) {
    LogLine(tk, 'E', "Download aborted");
    PutBlankLines(tk, 1);
    // The caller can refuse the packet and still have its messages count as read. The packet
    // sequence does not move, as nothing was sent.
    if (Ask(door, "Do you wish to mark these messages as being read? ", 'N', 1000)) {
      MarkRead(door, scan.received);
      RecordDownloadTime(door);
    } else {
      LoadPointers(door);
    }
    PutBlankLines(tk, 2);
    PressSpacePrompt(door);
    return;
  }

  // Named from the current sequence number, which goes up only after a successful transfer.
  // Retries therefore send the same name, and a packet that was not received leaves its number to
  // the next one.
  const std::string packetName =
      PacketFileName(door.config.bbsId, user.numericExtension, user.packetSequence);
  // A baud rate of 0 means a local caller: the packet is copied instead of sent, and no logoff is
  // offered.
  const bool remote = tk.call.baud != 0;
  bool logoffAfter = false;
  if (remote) {
    PutBlankLines(tk, 1);
    logoffAfter = Ask(door, "Logoff after download? ", 'Y', 10);
  }

  // Compressing.
  PutBlankLines(tk, 2);
  Indent(door);
  Colour(door, 27);
  PutText(tk, "Compressing your mail packet...");
  const int archiver = ArchiverSlot(user.archiver);
  const std::string packTemplate =
      archiver < 0 ? std::string() : door.config.packCommands[static_cast<std::size_t>(archiver)];
  LogLine(tk, 'E', "Compress - " + packTemplate + " " + packetName);
  // Starts as a failure, so a caller without a usable archiver command falls into the error branch
  // below without a program being run.
  std::uint16_t result = 0x0200;
  if (!packTemplate.empty()) result = RunExternal(tk, BuildCommandLine(packTemplate, packetName));
  if (result == 0 && !FileExists(packetName)) result = 0x0200;  // the archiver made no packet
  if (result != 0) {
    PutBlankLines(tk, 1);
    LogLine(tk, 'C', "<!> Error compressing");
    LogLine(tk, 'E', ResultCodeText(result));
    Indent(door);
    Colour(door, 4);
    PutLine(tk, "Error compressing packet, please inform the Sysop.");
    PutBlankLines(tk, 1);
    LoadPointers(door);
    PressSpacePrompt(door);
    return;
  }

  // Sending.
  const int protocol = ProtocolSlot(user.protocol);
  const std::string sendTemplate =
      protocol < 0 ? std::string() : door.config.sendCommands[static_cast<std::size_t>(protocol)];
  const std::string protocolName = std::string(1, user.protocol) + "modem";
  // Only the transfer is repeated. The packet compressed above is used again, so a retry neither
  // scans nor packs anything.
  for (;;) {
    PutBlankLines(tk, 2);
    const std::uint32_t size = FileSizeOf(tk, packetName);
    Indent(door);
    Colour(door, 22);
    PutText(tk, "Download size: ");
    Colour(door, 23);
    PutLine(tk, std::to_string(size) + " bytes");
    Indent(door);
    Colour(door, 22);
    PutText(tk, "Download time: ");
    Colour(door, 23);
    PutLine(tk, TransferEstimate(size, tk.call.baud) + " minutes (approximate)");
    Indent(door);
    Colour(door, 22);
    PutText(tk, "Transfer type: ");
    Colour(door, 23);
    PutLine(tk, protocolName);
    PutBlankLines(tk, 1);
    Indent(door);
    Colour(door, 27);
    PutLine(tk, "Start receiving " + packetName + " using " + protocolName +
                    ", or press CTRL-X to abort");
    PutBlankLines(tk, 1);

    tk.settings.statusDuringExternal = true;
    // Declared outside the block below because the failure cause in the log quotes it; it stays
    // empty for a local copy.
    std::string sendCommand;
    {
      CallActivity activity(tk, "while sending the packet");
      if (remote) {
        LogLine(tk, 'E', "Send - " + sendTemplate + " " + packetName);
        sendCommand = BuildCommandLine(sendTemplate, packetName);
        result = sendTemplate.empty() ? std::uint16_t{0x0200}
                                      : RunExternal(tk, sendCommand, ChildSide::CallerLine);
      } else {
        LogLine(tk, 'E', "Copy - " + packetName);
        // The copy's outcome is turned into 0 or 1, so both kinds of transfer share the test
        // below. The folder and the name are joined as they stand, so the folder must end in its
        // path separator.
        result =
            CopyFileIntoPlace(tk, packetName, door.config.localDownloadDir + packetName) ? 0 : 1;
      }
    }
    tk.settings.statusDuringExternal = false;
    // Comes before the next text to the caller, as the transfer program has just been using the
    // line.
    if (remote) SettleLine(tk, TransferRole::Sender);
    ClearLine(tk);
    PutBlankLines(tk, 1);

    if (result == 0) {
      // The records are completed before the logoff is offered, because AutomaticLogoff may end
      // the call without returning here.
      ++user.packetSequence;
      ++user.downloadCount;
      LogLine(tk, 'R', "Download successful");
      Indent(door);
      Colour(door, 17);
      PutLine(tk, "Download successful");
      RecordDownloadTime(door);
      PutBlankLines(tk, 1);
      RecordNewFilesSince(door);
      MarkRead(door, scan.received);
      if (logoffAfter) {
        AutomaticLogoff(door);
      } else {
        PressSpacePrompt(door);
      }
      return;
    }
    LogLine(tk, 'R', "Download unsuccessful");
    LogLine(tk, 'E', ResultCodeText(result));
    LogLine(tk, 'R', DownloadFailureCause(door, remote, sendTemplate, sendCommand, result));
    Indent(door);
    Colour(door, 4);
    PutLine(tk, "File transfer was not completed");
    PutBlankLines(tk, 1);
    const bool again = Ask(door, "Would you to like try again using the same packet? ", 'Y', 30);
    PutBlankLines(tk, 1);
    if (!again) break;
    LogLine(tk, 'R', "Download retry attempt");
  }

  // Reached only when the caller gives up after a failed transfer. Yes makes the same date and
  // read records as a success, but leaves the packet sequence and the download count alone.
  if (Ask(door, "Do you wish to mark these messages as being read? ", 'N', 60)) {
    RecordNewFilesSince(door);
    RecordDownloadTime(door);
    MarkRead(door, scan.received);
  } else {
    LoadPointers(door);
  }
  PutBlankLines(tk, 2);
  PressSpacePrompt(door);
}

}  // namespace kivo
