// The board's FidoNet peers in the end-to-end tests: crashmail, the tosser that exports the JAM
// echomail and netmail named in ECHOMAIL.JAM / NETMAIL.JAM into FidoNet packets for an uplink
// and tosses packets from the uplink into JAM bases, and jamnntpd, the NNTP server that serves
// JAM bases as newsgroups. Both are the Debian packages of those names, run as they are on the
// files of a scratch directory; beside them a reader and a writer of FidoNet packets (type 2+).
//
// What these two programs (crashmail 1.7, jamnntpd 1.3, both built on JAMLIB) do with a base:
//
// - They open the four files by the base name with lower-case extensions (.jhr .jdt .jdx .jlr)
//   only. crashmail creates an empty base of those names when they are missing, also beside an
//   existing base in capitals; jamnntpd reports that it cannot open the base.
// - crashmail decodes the fields of headers and index records through signed bytes: a 32-bit
//   field with a byte of 0x80 or more among its three low bytes reads as a smaller value (0x199
//   as 0x099, 0x99 as 0xFFFFFF99). A message whose header offset, subfield length, text offset
//   or text length has such a byte is skipped, cut, read from the wrong place or ends the scan
//   of the area with "Failed to read message"; its dates are read wrong in any case, and the
//   subfields 2000 to 2004 (identifier 0x07D0 ...) are left out of the export. When it marks a
//   message sent it writes those misread values back (and the base header too): a base it exported
//   from is damaged. ExportWithCrashmail therefore works on copies and names the fields it would
//   misread among the run's problems.
// - jamnntpd counts and finds messages by a 16-byte index record (the JAM record is 8 bytes):
//   it serves message 1, 3, 5 ... of a real base, and only half as many. ReadWithJamnntpd
//   therefore serves a copy whose .jdx holds each record in 16 bytes (the record, then 8 bytes of
//   0xFF); the headers, subfields and texts are the base's own and jamnntpd decodes them itself.
// - crashmail SCAN scans every configured area; SCANDOTJAM <file> scans the areas whose paths
//   (compared without regard to case) the lines of an ECHOMAIL.JAM or NETMAIL.JAM file name. Each
//   scan exports every message of the area that has the local attribute (0x00000001) and not the
//   sent one (0x00000010), whatever message number the line gives, then sets the sent
//   attribute. The file itself is left as it was (neither emptied nor removed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::testing {

// --- FidoNet packets ---------------------------------------------------------------------------

struct FidoAddress {
  int zone = 0, net = 0, node = 0, point = 0;
  std::string Text() const;  // zone:net/node, then .point when not 0
  bool operator==(const FidoAddress&) const = default;
};

// One packed message of a packet.
struct PacketMessage {
  // Net and node from the message header; zone and point as the packet header gives them.
  FidoAddress from, to;
  std::uint16_t attribute = 0;
  std::string date;  // "01 Dec 26  12:00:00"
  std::string toName, fromName, subject;
  std::string area;  // the tag of the AREA: line; empty for netmail
  std::string text;  // after the AREA: line; lines end with CR, control lines begin with 0x01
  // The lines of the text, CR taken off.
  std::vector<std::string> Lines() const;
  bool HasLine(std::string_view line) const;
  // The value of the control line 0x01 name (": " or " " after the name), empty without one.
  std::string Kludge(std::string_view name) const;
};

struct FidoPacket {
  std::string name;  // the file name as crashmail wrote it
  std::string bytes;
  FidoAddress from, to;
  std::string password;
  std::vector<PacketMessage> messages;
};

// Decodes a packet of type 2 or 2+; false with the reason when it is damaged.
bool DecodePacket(const std::string& bytes, FidoPacket& packet, std::string& error);

// An echomail message for EchomailPacket: the text gets the AREA: line, a MSGID, the tear line,
// the origin line, SEEN-BY and PATH.
struct EchoMessage {
  std::string area;
  std::string fromName, toName = "All", subject;
  std::string date = "01 Dec 26  12:00:00";
  std::vector<std::string> lines;
  std::string origin = "The uplink";
  std::uint32_t serial = 0;  // of the MSGID; 0: the message's place in the packet
};
// A type 2+ packet from `from` to `to` holding the messages.
std::string EchomailPacket(const FidoAddress& from, const FidoAddress& to,
                           const std::vector<EchoMessage>& messages,
                           const std::string& password = "");

// --- crashmail ---------------------------------------------------------------------------------

// A JAM area of a peer: the echo tag (or the netmail area's name) and the base, the directory
// and base name without extension, whose files may have extensions in either case.
struct JamArea {
  std::string tag;
  std::string base;
  bool netmail = false;
};

// The board's side of the network as the peers see it.
struct FidoSystem {
  FidoAddress address{2, 280, 1, 0};  // the board's address, the areas' aka
  FidoAddress uplink{2, 280, 2, 0};   // echomail goes to it, netmail is routed to it
  std::string sysop = "Sam Sysop";
  int logLevel = 6;  // crashmail's LOGLEVEL (1 to 6)
};

// A crashmail configuration in a directory: crashmail.prefs and the directories it names.
struct CrashmailSetup {
  std::string dir, prefs, inbound, outbound, packets, log;
};
// Writes the configuration: the board's aka, the uplink as a node without packer or password,
// every area (echo areas exported to the uplink, a netmail area importing for the aka), a BAD
// area in dir, netmail routed to the uplink; dupes killed, JAM_MAXOPEN for all areas.
CrashmailSetup WriteCrashmailSetup(const std::string& dir, const FidoSystem& system,
                                   const std::vector<JamArea>& areas);
// The command line of a crashmail run on the setup: crashmail SETTINGS prefs args...
std::vector<std::string> CrashmailCommand(const CrashmailSetup& setup,
                                          const std::vector<std::string>& args);

struct CrashmailRun {
  int status = -1;     // exit status; -1 when it did not run or end
  std::string output;  // standard output and error
  std::string log;     // its log file
  std::vector<FidoPacket> packets;
  // What makes the run's result untrustworthy: a line of the echo log that names no area given,
  // a message it names that is not in the base, a field crashmail misreads, a packet that does
  // not decode, an upper-case base it would not open.
  std::vector<std::string> problems;
  // What crashmail leaves out of a message without spoiling the rest: the subfields whose
  // identifiers it misreads (2000 to 2004, among them QWKID, SEEN-BY and PATH kept in the base).
  std::vector<std::string> notes;
  std::vector<PacketMessage> Messages() const;  // of all packets
  bool ok() const { return status == 0 && problems.empty(); }
  std::string Report() const;  // everything, for a failure message
};

// Exports what an echo log names: copies every area's base into dir (lower-case extensions),
// copies echoLog with each base replaced by its copy, runs crashmail SCANDOTJAM on that copy and
// returns the packets written for the uplink. The areas' own files are not changed.
CrashmailRun ExportWithCrashmail(const std::string& dir, const FidoSystem& system,
                                 const std::vector<JamArea>& areas, const std::string& echoLog);

// Tosses packets (their bytes) from the uplink into the areas' bases themselves, which must have
// lower-case extensions or not exist yet: crashmail TOSS on an inbound directory in dir.
CrashmailRun TossWithCrashmail(const std::string& dir, const FidoSystem& system,
                               const std::vector<JamArea>& areas,
                               const std::vector<std::string>& packets);

// --- jamnntpd ----------------------------------------------------------------------------------

struct NntpArticle {
  long number = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order served
  std::vector<std::string> lines;  // the body as served (format=flowed), dot-stuffing undone
  // A header's value (the name without regard to case), empty without one.
  std::string Header(std::string_view name) const;
  // The body's text lines as they stand in the base: soft line breaks joined, space-stuffing
  // taken off (RFC 3676). jamnntpd drops the blanks at the ends of lines.
  std::vector<std::string> TextLines() const;
  bool HasLine(std::string_view line) const;  // among TextLines
};

struct NntpRead {
  bool ran = false;        // the server came up and answered
  std::string error;       // why not, or the answer to GROUP when it was not 211
  std::string group;       // the GROUP answer
  std::string transcript;  // the whole session as the client saw it
  std::string log;         // jamnntpd's log
  std::vector<NntpArticle> articles;
  std::string Report() const;
};

// Serves the area through jamnntpd in a private network namespace (nothing listens outside it):
// the server on 127.0.0.1 and an NNTP client in the same namespace, which selects the area's
// group and fetches every article. Echo areas are read without logging in; a netmail area's
// messages (jamnntpd shows them only to a user whose real name matches) as a user whose real
// name is "*". The base is served from a copy in dir (see the index record size above).
NntpRead ReadWithJamnntpd(const std::string& dir, const FidoSystem& system, const JamArea& area);

// --- helpers -----------------------------------------------------------------------------------

// The program's path along PATH and the system directories (/usr/sbin, /sbin); empty when it is
// not installed.
std::string FindProgram(const std::string& name);
// The existing file of a JAM base with the extension ("jhr") in lower case or in capitals; the
// lower-case name when neither exists.
std::string JamFile(const std::string& base, const std::string& extension);

}  // namespace kivo::testing
