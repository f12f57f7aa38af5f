// write_seeds: writes the seed corpus of every fuzz target from the project's own writers: a
// board made by mkboard from its sample description, a screen library packed by screenpack from
// a few of the door's screens, reply packets made by the tests' reply-packet writer, and a few
// stored message texts.
//
//   write_seeds <program directory> <source directory> <corpus directory>
//
// Each target's folder is emptied and written again; every seed is a few kilobytes at most.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/colours.h"
#include "fuzz/fuzz_support.h"
#include "tests/testing/reply_packet.h"

namespace fs = std::filesystem;
using kivo::fuzz::JoinParts;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "write_seeds: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "write_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "write_seeds: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// The target's folder, emptied.
fs::path Target(const fs::path& corpus, const std::string& name) {
  fs::path dir = corpus / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

kivo::testing::TestReply Reply(int conference, const std::string& to, const std::string& subject,
                               const std::string& text) {
  kivo::testing::TestReply r;
  r.conference = conference;
  r.to = to;
  r.subject = subject;
  r.text = text;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_seeds <program directory> <source directory> <corpus>\n");
    return 2;
  }
  const fs::path bin = argv[1];
  const fs::path source = argv[2];
  const fs::path corpus = argv[3];
  const fs::path scratch = fs::temp_directory_path() / ("kivo-seeds-" + std::to_string(getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);

  // The sample board.
  const fs::path board = scratch / "board";
  Run("'" + (bin / "mkboard").string() + "' '" + (source / "tools/mkboard/sample.board").string() +
      "' '" + board.string() + "' >/dev/null");
  const fs::path ra = board / "RA";

  const fs::path node = board / "NODE1";
  Write(Target(corpus, "drop_files") / "sample",
        JoinParts(
            {Read(node / "DORINFO1.DEF"), Read(node / "DOOR.SYS"), Read(node / "EXITINFO.BBS")}));
  // DOOR32.SYS alone, as Synchronet writes it for a door on standard input and output (LF) and
  // as Envy does with a socket (CR LF).
  Write(Target(corpus, "drop_files") / "door32-lf",
        JoinParts({"", "", "",
                   "0\n-1\n38400\nSynchronet BBS for Linux Version 3.20a\n5\nAnna Berg\n"
                   "anna\n50\n60\n1\n3\n"}));
  Write(Target(corpus, "drop_files") / "door32-crlf",
        JoinParts({"", "", "",
                   "0\r\n7\r\n38400\r\nEnvy v0.9\r\n2\r\nAnna Berg\r\nanna\r\n20\r\n"
                   "255\r\n1\r\n1\r\n"}));

  std::string colours;
  for (std::uint8_t c : kivo::kBuiltInColours) colours += std::to_string(c) + " colour\r\n";
  const fs::path config = Target(corpus, "door_config");
  Write(config / "sample",
        JoinParts({Read(board / "DOOR/KIVO.CFG"), Read(ra / "CONFIG.RA"), colours}));
  Write(config / "short-colours",
        JoinParts({Read(board / "DOOR/KIVO.CFG"), Read(ra / "CONFIG.RA"), "7\r\n15 white\r\n"}));

  Write(Target(corpus, "area_config") / "sample",
        JoinParts({Read(ra / "MESSAGES.RA"), Read(ra / "MGROUPS.RA"), Read(ra / "FGROUPS.RA")}));

  Write(Target(corpus, "users_dat") / "sample", Read(board / "DOOR/USERS.DAT"));

  const fs::path base = ra / "MSGBASE";
  Write(Target(corpus, "hudson") / "sample",
        JoinParts({Read(base / "MSGINFO.BBS"), Read(base / "MSGIDX.BBS"), Read(base / "MSGHDR.BBS"),
                   Read(base / "MSGTXT.BBS"), Read(base / "MSGTOIDX.BBS"),
                   Read(base / "LASTREAD.BBS").substr(0, 800)}));

  const fs::path jam = Target(corpus, "jam");
  for (const char* area : {"LINUX", "NETMAIL"}) {
    const fs::path name = ra / "JAM" / area;
    Write(jam / area, JoinParts({Read(name.string() + ".jhr"), Read(name.string() + ".jdt"),
                                 Read(name.string() + ".jdx"), Read(name.string() + ".jlr")}));
  }

  // The JAM area's pointer files, and the Hudson index and last-read records.
  const fs::path linux = ra / "JAM/LINUX";
  Write(Target(corpus, "last_read") / "sample",
        JoinParts({Read(linux.string() + ".jhr").substr(0, 1024), Read(linux.string() + ".jdx"),
                   Read(linux.string() + ".jlr"), Read(base / "MSGIDX.BBS"),
                   Read(base / "LASTREAD.BBS").substr(0, 800)}));

  const fs::path files = ra / "FILES";
  Write(Target(corpus, "file_base") / "sample",
        JoinParts({Read(ra / "FILES.RA"), Read(files / "HDR/FDB1.HDR"),
                   Read(files / "TXT/FDB1.TXT"), "", ""}));

  // A library of three of the door's screens, and one screen file.
  const fs::path screens = scratch / "screens";
  fs::create_directories(screens);
  for (const char* name : {"-NEW.ANS", "-NEW.ASC", "-PROT.ANS"})
    fs::copy_file(source / "door/screens" / name, screens / name);
  Run("'" + (bin / "screenpack").string() + "' '" + screens.string() + "' '" +
      (scratch / "S.PAC").string() + "'");
  const fs::path screenCorpus = Target(corpus, "screens");
  Write(screenCorpus / "library",
        JoinParts({Read(scratch / "S.PAC"), Read(source / "door/screens/-LIMIT.ANS")}));
  Write(screenCorpus / "cursor",
        JoinParts({"",
                   "\x1b[2J\x1b[1;33;44mTop\x1b[s\x1b[10;20HMiddle\x1b[u\x1b[3A\x1b[5C"
                   "\x1b[0;5mBlink\x1b[K\f\x07\x1bXend\r\n"}));

  // Stored texts: CR line ends, control lines, a long line, the tear and origin lines.
  const fs::path text = Target(corpus, "qwk_text");
  Write(text / "jam", Read(ra / "JAM/LINUX.jdt"));
  Write(text / "kludges",
        "\x01MSGID: 2:280/1 12345678\r\x01PID: KIVO 1.6\rHello there,\r\rA line that goes on and "
        "on well past the seventy-sixth column of the screen to be broken somewhere\r"
        "Soft\x8d\nbreaks\r\n\r--- KIVO 1.6\r * Origin: Kivo sample board (2:280/1)\r"
        "SEEN-BY: 280/1 2\r\x01PATH: 280/1\r");
  Write(text / "netmail",
        "\x01INTL 2:280/2 2:280/1\r\x01"
        "FMPT 5\r\x01TOPT 3\rQWKID: 00042\r"
        "Subj: the real subject\rText\r");

  // Reply packets for the board's tag: posts to each kind of area, a netmail with a subject
  // line, QWKE kludge lines, control messages; the areas file and a duplicate database.
  using kivo::testing::ReplyMessageFile;
  const fs::path reply = Target(corpus, "reply_packet");
  Write(reply / "posts",
        JoinParts(
            {ReplyMessageFile("KIVOSAMP",
                              {Reply(1, "All", "Hello", "First line\nSecond line\n"),
                               Reply(3, "All", "Echo",
                                     "To: A receiver with a long name\nSubject: A "
                                     "subject longer than twenty-five\n\nText\n"),
                               Reply(2, "Sysop", "@2:280/2", "Subj: Real subject\nNetmail text\n"),
                               Reply(4, "Sysop", "@2:280/3.1", "Jam netmail\n"),
                               Reply(5, "All", "Readonly", "Refused\n"),
                               Reply(7, "All", "Alias", "As Johnny\n")}),
             "AREA 1 a\r\nAREA 3 p\r\nAREA 5 D\r\n", ""}));
  Write(reply / "control",
        JoinParts({ReplyMessageFile(
                       "KIVOSAMP",
                       {Reply(3, "KIVO", "ADD", ""), Reply(1, "QMAIL", "DROP", ""),
                        Reply(1, "KIVO", "RESET 10", ""), Reply(1, "KIVO", "KEYWORD linux", ""),
                        Reply(1, "JC-QWK", "FILTER -spam", ""), Reply(1, "KIVO", "TWIT Troll", ""),
                        Reply(1, "All", "Hello", "Posted twice\n"),
                        Reply(1, "All", "Hello", "Posted twice\n")}),
                   "", std::string("\x01\x02\x03\x04", 4)}));

  // Replies whose long fields are in HEADERS.DAT, one of them UTF-8, one for another conference.
  Write(reply / "headers",
        JoinParts({ReplyMessageFile("KIVOSAMP", {Reply(1, "All", "Short", "Text\n"),
                                                 Reply(3, "All",
                                                       "Gr\xC3\xBC\xC3\x9F"
                                                       "e",
                                                       "Sch\xC3\xB6n\n"),
                                                 Reply(3, "All", "Elsewhere", "Text\n"),
                                                 Reply(0, "Bob@2:280/2", "Netmail", "Text\n")}),
                   "", "",
                   "[80]\r\nSubject: A subject longer than twenty-five characters\r\n"
                   "Recipient: Somebody With A Long Name\r\nSender: Johnny\r\n\r\n"
                   "[180]\nUtf8 = true\nConference: 3\n[280]\nConference: 1\n"}));

  // One reply without the tag block: its header block and its text.
  const fs::path fields = Target(corpus, "reply_fields");
  Write(
      fields / "kludges",
      ReplyMessageFile("KIVOSAMP", {Reply(3, "All", "Echo",
                                          "To: A receiver with a long name\nFrom: Johnny\n"
                                          "Subject: A subject longer than twenty-five\n\nText\n")})
          .substr(128));
  Write(fields / "netmail",
        ReplyMessageFile("KIVOSAMP", {Reply(2, "Sysop", "@2:280/2.5", "Subj: Real\nText\n")})
            .substr(128));
  Write(fields / "todoor", "AREA 1 a\r\nAREA 3 p\r\nAREA 12 g\r\nAREA 5 D\r\n");

  // HEADERS.DAT of a reply packet, as the readers of the field write it; a reply text in UTF-8.
  const fs::path headers = Target(corpus, "headers_dat");
  Write(headers / "sections",
        "[80]\r\nUtf8 = true\r\nSubject: Gr\xC3\xBC\xC3\x9F"
        "e, a subject longer than twenty-five\r\nRecipient: Mary Reader-Longname\r\n"
        "Conference: 1\r\n\r\n[100]\nTo=Bob\nSender: John Q. Caller\nConference: 3\n"
        "Editor: x\n\n[180]\nSubject:\nUtf8: no\n[zz]\nTo: nobody\n");
  Write(headers / "utf8_text",
        "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
        "e\xE3\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE3\xE3\x81\x82\xCF\x80\xE3");

  // A telnet caller's bytes: keys with both Enters and a doubled IAC around a transfer's BINARY,
  // the negotiations and subnegotiations of a client's start, sequences cut over the pieces,
  // and a caller compressing its own stream.
  const fs::path telnet = Target(corpus, "telnet_input");
  using namespace std::string_literals;
  Write(telnet / "keys", JoinParts({"\x00Yes\r\nno\r\x00\xff\xff"s,
                                    "\x01\xff\xfd\x00\xff\xfb\x00rz\r**\x18"
                                    "B0100000023be50\r\x8a\x11"s,
                                    "\x02\xff\xfc\x00\xff\xfe\x00\r\n"s}));
  Write(telnet / "negotiations",
        "\x00\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
        "\xff\xfb\x18\xff\xfa\x18\x00XTERM\xff\xf0\xff\xf1\xff\xf6x"s);
  Write(telnet / "cut", JoinParts({"\x03\x61\xff"s, "\x00\xf1\x62\xff\xfa"s, "\x00\x1f\x00\xff"s,
                                   "\x00\xff\x00\x19\xff"s, "\x00\xf0\x63"s}));
  Write(telnet / "compress", "\x00\x61\xff\xfa\x56\xff\xf0\x78\x9c\xcb\x48\xcd\xc9\xc9\x07\x00"s);

  fs::remove_all(scratch);
  return 0;
}
