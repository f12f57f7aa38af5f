/*
 * Takes a caller's reply packet from transfer to message bases. UploadFlow recreates the work
 * directory, receives the packet there, unpacks it and hands over to ProcessReplyPacket, returning
 * at the first step that fails. ProcessReplyPacket checks the tag in the first block and lets
 * ReplyLoop walk the blocks behind it, where a reply is decoded, prepared, then run as a control
 * message or passed on for posting. The loop relies on the .MSG file standing at its second block.
 * Its counts of inserted and rejected replies feed the summary and decide whether a local packet
 * is deleted.
 */
#include "reply/upload_flow.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "door/call.h"
#include "door/door_context.h"
#include "door/screen_helpers.h"
#include "msgbase/text_buffer.h"
#include "reply/control_messages.h"
#include "reply/duplicates.h"
#include "reply/headers_dat_reply.h"
#include "reply/message_posting.h"
#include "reply/netmail_to.h"
#include "reply/qwke_reply.h"
#include "reply/reply_header.h"
#include "reply/reply_posting.h"
#include "toolkit/activity_log.h"
#include "toolkit/call_activity.h"
#include "toolkit/console.h"
#include "toolkit/external.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"
#include "toolkit/transfer_cause.h"

namespace kivo {
namespace {

// The program's result: 0 when the reply packet is in the work directory. cause: why not, for
// the log.
std::uint16_t ReceivePacket(DoorContext& door, const std::string& packetName, std::string& cause) {
  Toolkit& tk = door.tk;
  const DoorConfig& config = door.config;
  std::uint16_t result = 0;
  CallActivity activity(tk, "while receiving the reply packet");
  // Switched on for the transfer only. Both branches run through to the reset below, so a return
  // added between them would leave it on.
  tk.settings.statusDuringExternal = true;
  if (tk.call.baud != 0) {
    const int protocol = ProtocolSlot(door.caller.user.protocol);
    const std::string receive =
        protocol < 0 ? std::string() : config.receiveCommands[static_cast<std::size_t>(protocol)];
    LogLine(tk, 'E', "Receive - " + receive + " " + packetName);
    const std::string command = receive.empty() ? "" : BuildCommandLine(receive, packetName, false);
    // A protocol without a slot, or one with an empty command, gives kNotFound without starting a
    // program, so UploadFlow handles it like a failed transfer.
    result =
        receive.empty() ? runresult::kNotFound : RunExternal(tk, command, ChildSide::CallerLine);
    // The cause is filled in after a success too; UploadFlow reads it only when the result is not
    // 0.
    cause = receive.empty()
                ? "No receive command for " + std::string(1, door.caller.user.protocol) + "modem"
                : "Receive program " + command + ": " + ProgramResultCause(result);
    SettleLine(tk, TransferRole::Receiver);
  } else {
    const std::string source = config.localUploadDir + packetName;
    LogLine(tk, 'E', "Copy - " + source);
    result = CopyRegularFile(tk, source, packetName) ? 0 : 1;
    // The folder is looked at first. Only when it shows no problem is the file itself named, as
    // present but not copied or as absent.
    cause = LocalFolderProblem(config.localUploadDir);
    if (cause.empty())
      cause = FileExists(source)
                  ? HostPath(source) + " could not be copied (not a regular file, or a read error)"
                  : "there is no " + HostPath(source);
    cause = "Local upload: " + cause;
  }
  tk.settings.statusDuringExternal = false;
  ClearLine(tk);
  PutBlankLines(tk, 1);
  return result;
}

// Shows the caller a one-line failure and waits for the space bar. The log lines are the business
// of the calling code, which writes them before this.
void Failed(DoorContext& door, std::string_view shown) {
  Indent(door);
  Colour(door, 4);
  PutLine(door.tk, shown);
  PutBlankLines(door.tk, 1);
  PressSpacePrompt(door);
}

// The title is pushed right by 68 blanks and ends in column 79, one short of an 80-column line.
// The column captions have to match the rows that are written for the replies.
void TableHeading(DoorContext& door) {
  Toolkit& tk = door.tk;
  ClearScreen(tk);
  Colour(door, 14);
  PutLine(tk, std::string(68, ' ') + "UPLOAD MAIL");
  PutBlankLines(tk, 1);
  Colour(door, 3);
  PutLine(tk, "Area  Conference Name          To                    Subject");
  SeparatorLine(door);
}

// Closes the table and books the inserted replies in two places, the call's own counter and the
// door's totals, so it must run once per packet. Rejected replies are only shown. Numbers are
// padded to seven places: 2 appears as six blanks and the digit.
void Summary(DoorContext& door, std::uint16_t inserted, std::uint16_t rejected) {
  Toolkit& tk = door.tk;
  SeparatorLine(door);
  PutBlankLines(tk, 1);
  tk.call.messagesPosted = static_cast<std::uint16_t>(tk.call.messagesPosted + inserted);
  LogLine(tk, 'C', "Posted " + std::to_string(inserted) + " messages");
  door.totals.posted += inserted;
  Indent(door);
  Colour(door, 22);
  PutText(tk, "Messages inserted");
  Colour(door, 23);
  PutLine(tk, BlankPadNumber(inserted, 7));
  Indent(door);
  Colour(door, 22);
  PutText(tk, "Messages rejected");
  Colour(door, 23);
  PutLine(tk, BlankPadNumber(rejected, 7));
  PutBlankLines(tk, 1);
}

// The replies of the .MSG file after its tag block, one after another.
void ReplyLoop(DoorContext& door, SharedFile& messages, ReplyHeadersFile& headersDat,
               TextBuffer& text, std::uint16_t& inserted, std::uint16_t& rejected) {
  // Expects the file to stand just behind the tag block, which the caller has already read. From
  // there position is kept in step with the file by hand: it is the index of the next block to
  // read.
  Toolkit& tk = door.tk;
  // With the check off MESSAGES.DUP is not touched.
  std::optional<DuplicateDatabase> duplicates;
  // Without the check the optional stays empty, and the tests on it below skip both the lookup and
  // the recording.
  if (door.config.dupCheck) duplicates.emplace(door);
  PostingBases bases;
  const std::uint64_t blocks = messages.RecordCount();
  std::uint64_t position = 1;
  ReplyBlock block;
  // Each reply starts on a buffer of zeros; what the reply before wrote (its text blocks and the
  // trailer behind them, within four blocks) is all that needs clearing.
  std::size_t dirty = kMaxTextLength;
  while (position < blocks) {
    std::fill_n(text.data(), dirty, std::uint8_t{0});
    // Taken before position moves on, since a headers section is looked up by the byte offset of
    // the reply's header block; the first reply has offset one block.
    const std::uint64_t headerOffset = position * kReplyBlockSize;
    if (messages.ReadBlocks(block.data(), 1) != 1) break;
    ++position;
    ReplyHeader header = DecodeReplyHeader(block);
    const long n = header.blockCount;
    // The block count includes the header, so n - 1 text blocks must still be in the file. With 8
    // blocks and a header in block 4, position is 5 and 3 blocks are left: a count of 4 passes, 5
    // does not. The test for n below 1 comes first because a negative n - 1 would turn into a huge
    // unsigned number.
    if (n < 1 || static_cast<std::uint64_t>(n - 1) > blocks - position) {
      Colour(door, 9);
      PutText(tk, ConferenceText(header.conference) + "  ");
      Colour(door, 4);
      PutLine(tk, "Damaged reply, the rest of the packet is not read");
      LogLine(tk, 'E',
              "Post denied! Damaged reply packet, block count " + std::to_string(n) + " at block " +
                  std::to_string(position));
      // The whole remainder counts as one rejected reply. With a wrong count there is no telling
      // where the next header starts, so the loop cannot go on.
      ++rejected;
      return;
    }
    std::size_t textBlocks = static_cast<std::size_t>(n - 1);
    if (n > kLongestWholeReply) textBlocks = kMaxReplyTextBlocks;
    messages.ReadBlocks(text.data(), textBlocks);
    // The blocks of a reply too long for the buffer are passed over.
    if (textBlocks + 1 < static_cast<std::uint64_t>(n)) messages.SeekRecord(position + n - 1);
    // Reckoned from the blocks read, not from the smaller number used, because a shortened reply
    // leaves its surplus blocks in the buffer as well. The next round clears exactly this many
    // bytes.
    dirty = std::min((textBlocks + 4) * kReplyBlockSize, kMaxTextLength);
    // Done before any of the continues below, so that a refused reply or a control message leaves
    // position at the next header.
    position += static_cast<std::uint64_t>(n - 1);
    // A reply too long for the buffer is cut to 325 text blocks.
    const std::size_t used = n > kLongestWholeReply ? 325 : textBlocks;
    HeadersFields section;
    const bool hasSection = headersDat.Find(headerOffset, section);
    if (!PrepareReply(door, hasSection ? &section : nullptr, header, text.data(),
                      used * kReplyBlockSize)) {
      ++rejected;
      continue;
    }
    TakeNetmailAddress(header);

    RedirectNetmailReply(door, header);
    // Control messages leave the loop here: they count neither as inserted nor as rejected and get
    // no signature, so the same command may be sent again.
    if (IsControlMessage(header.to)) {
      HandleControlMessage(door, header.conference, header.rawSubject);
      continue;
    }
    bool duplicate = false;
    std::uint32_t signature = 0;
    if (duplicates) {
      // Must be computed before ReplyPosting, which gets the same buffer and puts the trailer
      // behind the text. The extra 1 stands for the header block, as in the block count of the
      // packet.
      signature = ReplySignature(block, door.config.dupIncludeHeader, text, used + 1);
      duplicate = duplicates->IsDuplicate(signature);
    }
    ProperCaseName(header.to);
    // A duplicate still goes through ReplyPosting, which refuses it. The signature is recorded
    // only after a successful post: a refused reply can be sent again later, while a second copy
    // in the same packet is already caught.
    if (ReplyPosting(door, header, duplicate, text, used, &bases)) {
      ++inserted;
      if (duplicates) duplicates->Record(signature);
    } else {
      ++rejected;
    }
  }
}

}  // namespace

// Reads at most 20 bytes and passes on how many there were, so a very short file is judged by what
// it has.
char ArchiveTypeOf(DoorContext& door, std::string_view fileName) {
  SharedFile file;
  if (!OpenUnpacked(door.tk, file, fileName, 'R', 1)) return 'Z';
  std::uint8_t bytes[20];
  const std::size_t got = file.ReadBytes(bytes, sizeof bytes);
  return ArchiveKindOf(bytes, got);
}

void ProcessReplyPacket(DoorContext& door) {
  Toolkit& tk = door.tk;
  const DoorConfig& config = door.config;
  const std::string packetName = config.bbsId + ".REP";
  std::uint16_t inserted = 0;
  std::uint16_t rejected = 0;
  RewindAreaFile(door.areas);
  SharedFile messages;
  if (!OpenUnpacked(tk, messages, config.bbsId + ".MSG", 'R', kReplyBlockSize)) {
    LogLine(tk, 'R', "No messages in packet");
    Indent(door);
    Colour(door, 4);
    PutLine(tk, "Cannot locate the message packet within the file.  Make sure");
    PutLine(tk, "that the file you send is a valid QWK-Style reply packet.");
    PutBlankLines(tk, 1);
    PressSpacePrompt(door);
    return;
  }

  // A file shorter than one block holds no tag and no reply: a packet without messages.
  ReplyBlock first;
  // With no full first block the board's own id is taken as the tag. The comparison then passes
  // and the caller gets an empty table and a summary of zeros instead of the wrong-board message.
  const bool tagged = messages.ReadBlocks(first.data(), 1) == 1;
  const std::string tag = tagged ? PacketTag(first) : config.bbsId;
  if (tag != config.bbsId) {
    LogLine(tk, 'E', "Packet marked for \"" + tag + "\"");
    Indent(door);
    Colour(door, 4);
    PutLine(tk, "Sorry, but this QWK packet is not intended for this system. It");
    Indent(door);
    Colour(door, 4);
    PutLine(tk, "bears the tag of \"" + tag + "\", and should be sent there for processing.");
    PutBlankLines(tk, 1);
  } else {
    // Reserved before carrier loss is ignored, so the early return on failure has no setting to
    // restore.
    std::unique_ptr<TextBuffer> text = ReserveTextBuffer();
    if (!text) {
      messages.Close();
      PutBlankLines(tk, 2);
      Colour(door, 4);
      PutLine(tk, "<!> Could not initalize memory, please inform the Sysop.");
      PutBlankLines(tk, 1);
      PressSpacePrompt(door);
      return;
    }
    // A lost carrier no longer ends the call until the replies are posted.
    tk.settings.ignoreCarrierLoss = true;
    TableHeading(door);
    CallActivity posting(tk, "while posting replies");
    ReplyHeadersFile headersDat(door, messages.RecordCount() * kReplyBlockSize);
    ReplyLoop(door, messages, headersDat, *text, inserted, rejected);
    headersDat.Finish();
    text.reset();
    ApplyToDoorFile(door);
    Summary(door, inserted, rejected);
    // Only the caller's original in the upload directory is deleted here. One rejected reply keeps
    // it, so it can be sent again; a packet of control messages alone has no rejects and is
    // deleted.
    if (config.deleteLocalReply && tk.call.baud == 0 && rejected == 0) {
      DeleteFileChecked(tk, config.localUploadDir + packetName);
    }
  }
  messages.Close();
  tk.settings.ignoreCarrierLoss = false;
  PressSpacePrompt(door);
}

void UploadFlow(DoorContext& door) {
  Toolkit& tk = door.tk;
  const DoorConfig& config = door.config;
  const std::string packetName = config.bbsId + ".REP";
  CallActivity activity(tk, "during the upload");
  LogLine(tk, 'E', "Upload requested");
  ClearScreen(tk);
  // Comes before the transfer because the packet is received, unpacked and read under bare file
  // names in this directory.
  if (!RecreateWorkDirectory(door)) {
    WorkDirectoryFailed(door);
    return;
  }

  PutBlankLines(tk, 2);
  Indent(door);
  Colour(door, 27);
  PutLine(tk, "Start sending " + packetName + " using " + door.caller.user.protocol +
                  "modem, or press CTRL-X to abort");
  PutBlankLines(tk, 1);
  std::string cause;
  std::uint16_t result = ReceivePacket(door, packetName, cause);
  if (result != 0) {
    LogLine(tk, 'R', "Upload unsuccessful");
    LogLine(tk, 'E', ResultCodeText(result));
    LogLine(tk, 'R', cause);
    Failed(door, "File transfer was not completed");
    return;
  }
  LogLine(tk, 'R', "Upload successful");
  Indent(door);
  Colour(door, 17);
  PutLine(tk, "File transfer completed");
  PutBlankLines(tk, 1);
  PressSpacePrompt(door);
  PutBlankLines(tk, 1);
  Indent(door);
  Colour(door, 27);
  PutLine(tk, "Decompressing your reply packet...");
  PutBlankLines(tk, 1);

  // The caller's program may have named the packet in another letter case (bbsid.rep).
  const std::string received = HostPath(packetName);
  const int archiver = ArchiverSlot(ArchiveTypeOf(door, received));
  const std::string unpack = config.unpackCommands[static_cast<std::size_t>(archiver)];
  LogLine(tk, 'E', "Decompress - " + unpack + " " + packetName);
  // An archiver without a command ends in the same error path as one that fails. Either way
  // nothing is posted, even if some files were already unpacked.
  result = unpack.empty() ? runresult::kNotFound
                          : RunExternal(tk, BuildCommandLine(unpack, received),
                                        ChildSide::LocalConsole, ChildLimits{kMostUnpackedFile});
  if (result != 0) {
    LogLine(tk, 'R', "Error decompressing file");
    LogLine(tk, 'E', ResultCodeText(result));
    Failed(door, "Error decompressing packet");
    return;
  }

  ProcessReplyPacket(door);
}

}  // namespace kivo
