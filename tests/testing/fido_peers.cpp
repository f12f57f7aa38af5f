/*
 * Runs two external programs, crashmail and jamnntpd, on JAM message bases and turns what they
 * produce into structures a test can compare. The crashmail path checks the bases, writes a
 * preferences file, runs the program under a deadline and decodes the packets it left. The
 * jamnntpd path serves a copy of a base inside a private network namespace, records an NNTP
 * session through a pipe and parses that transcript. Packets can also be encoded here, as mail
 * from an uplink to be tossed. Failures noticed on the way go into the problems or error field of
 * the result, so a test has to look there before it relies on the packets or articles.
 */
#include "tests/testing/fido_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;

// --- Bytes -------------------------------------------------------------------------------------

const std::uint8_t* Bytes(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
}

// Low byte first whatever the host's order, as packets need it. Bits above the sixteenth are
// dropped: 70000 (0x11170) is written as 0x1170.
void AppendU16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// The limit leaves out the closing zero, so a subject cut at 71 takes 72 bytes. A zero byte inside
// the string would end the field early for a reader.
void AppendCString(std::string& out, const std::string& s, std::size_t most) {
  out += s.substr(0, most);
  out += '\0';
}

// Eight digits and the terminator fill the nine bytes exactly; 255 gives "000000ff".
std::string Hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

std::string Lower(std::string s) {
  // The inner cast matters for bytes above 0x7F: tolower is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Nothing is escaped, so the string must not hold a double quote itself.
std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// The end character closes a line rather than separating two: "a\nb\n" and "a\nb" both give two
// lines, "a\n\nb" gives three with an empty one in the middle, and an empty text gives none.
std::vector<std::string> SplitLines(const std::string& text, char end) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find(end, at);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(at, e - at));
    at = e + 1;
  }
  return lines;
}

// --- Programs ----------------------------------------------------------------------------------

struct Ran {
  // Stays -1 when the fork failed or the time ran out. An exit gives its code, 0 to 255; death by
  // a signal gives 1000 plus its number, so signal 11 reads 1011.
  int status = -1;
  std::string output;
};

// Runs argv (argv[0] a path) in dir with stdin from /dev/null and stdout and stderr into one
// file; killed after timeoutSeconds.
Ran RunIn(const std::string& dir, const std::vector<std::string>& argv, int timeoutSeconds) {
  // Output in a file leaves the parent free to wait without reading, where a full pipe would stall
  // the child. Two runs at once in the same directory would share this file.
  const std::string outPath = dir + "/.peer-output";
  const pid_t pid = fork();
  if (pid == 0) {
    // The directory changes before the output file is opened, so dir must be absolute; a relative
    // outPath would be looked up inside dir.
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // The pointers lead into argv's own strings, which live until execv replaces the process. The
    // list must end with a null pointer, and execv searches no PATH, hence the full path in
    // argv[0].
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Ran ran;
  if (pid < 0) return ran;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    int status = 0;
    // WNOHANG makes this a poll, repeated every 5 ms, so that the deadline below is also looked at
    // while the child runs.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The killed child is still reaped, or it would remain a zombie. Its status is not taken,
      // and whatever it had printed is read below as usual.
      waitpid(pid, nullptr, 0);
      break;
    }
    usleep(5000);
  }
  ran.output = Exists(outPath) ? ReadFile(outPath) : "";
  unlink(outPath.c_str());
  return ran;
}

// --- JAM files as crashmail reads them ---------------------------------------------------------

// A 32-bit field that crashmail's signed-byte decoding reads as another value.
bool Misread32(std::uint32_t v) {
  // Tests the sign bit of the three lower bytes, since a negative byte spreads ones over the bytes
  // above it. 200 (0xC8) is misread, 300 (0x012C) is not. The top byte needs no test: its sign
  // extension falls outside 32 bits.
  return (v & 0x80) != 0 || (v & 0x8000) != 0 || (v & 0x800000) != 0;
}

// The header file alone stands for the whole base here. With both spellings present the answer is
// false, because the lower-case one is there to be used.
bool HasUpperCaseOnly(const std::string& base) {
  return !Exists(base + ".jhr") && Exists(base + ".JHR");
}

// Copies the four files of a base under lower-case extensions (a missing .jlr as an empty one).
bool CopyBase(const std::string& from, const std::string& to, std::string& error) {
  for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) {
    // JamFile finds either spelling of the source, while the target is lower case in any event.
    // After a failure the files already copied stay in place.
    const std::string source = JamFile(from, ext);
    const std::string target = to + "." + ext;
    std::error_code ec;
    if (Exists(source)) {
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    } else if (std::string(ext) == "jlr") {
      WriteFile(target, std::string());
    } else {
      error = "the base " + from + " has no ." + ext + " file";
      return false;
    }
    if (ec) {
      error = "cannot copy " + source + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// What keeps crashmail from exporting message `number` of the base as it stands.
void CheckExportable(const std::string& base, std::uint32_t number,
                     std::vector<std::string>& problems, std::vector<std::string>& notes) {
  // Problems are what stops the export or garbles it; notes are losses crashmail survives. The
  // early returns come where the offsets needed for the next step do not exist.
  const std::string name = base + " message " + std::to_string(number);
  const std::string jhr = ReadFile(JamFile(base, "jhr"));
  const std::string jdx = ReadFile(JamFile(base, "jdx"));
  // 1024 bytes is the fixed header of a JAM base. The explicit length 4 keeps the zero byte of the
  // signature, which a plain literal would lose.
  if (jhr.size() < 1024 || jhr.compare(0, 4, std::string("JAM\0", 4)) != 0) {
    problems.push_back(base + ": no JAM base header");
    return;
  }
  // The number of the message that the first index record belongs to; zero is taken as 1.
  std::uint32_t first = GetU32(Bytes(jhr), 20);
  if (first == 0) first = 1;
  if (Misread32(first)) problems.push_back(base + ": crashmail misreads the base number");
  // Index records are 8 bytes, so with a base number of 1 message 3 needs an index of at least 24
  // bytes. The 8ull makes the product 64 bits wide, so it cannot wrap.
  if (number < first || (number - first + 1) * 8ull > jdx.size()) {
    problems.push_back(name + " has no index record");
    return;
  }
  // The header offset is the second half of the index record: for message 3 of a base starting at
  // 1 it is read at 2 * 8 + 4 = 20. All ones mark a record without a message.
  const std::uint32_t at = GetU32(Bytes(jdx), (number - first) * 8 + 4);
  if (at == 0xFFFFFFFFu || at + 76ull > jhr.size() ||
      jhr.compare(at, 4, std::string("JAM\0", 4)) != 0) {
    problems.push_back(name + " has no header");
    return;
  }
  const std::uint8_t* h = Bytes(jhr, at);
  const std::uint32_t subfields = GetU32(h, 8);
  const std::uint32_t attribute = GetU32(h, 52);
  const std::uint32_t textOffset = GetU32(h, 60);
  const std::uint32_t textLength = GetU32(h, 64);
  // These values lead to the header, its subfields and the text, so a single one misread sends
  // crashmail to the wrong bytes.
  const std::pair<const char*, std::uint32_t> fields[] = {{"header offset", at},
                                                          {"subfield length", subfields},
                                                          {"text offset", textOffset},
                                                          {"text length", textLength}};
  for (const auto& [field, value] : fields) {
    if (Misread32(value)) {
      problems.push_back(name + ": crashmail misreads its " + field + " " + std::to_string(value));
    }
  }
  // Each subfield is 8 bytes of identifier and length, then its data without padding, so 5 bytes
  // of data move p by 13. The two bounds keep the 8 bytes within both the declared subfield length
  // and the file.
  for (std::size_t p = 0; p + 8 <= subfields && at + 76ull + p + 8 <= jhr.size();) {
    const std::uint16_t id = GetU16(h + 76, p);
    const std::uint32_t length = GetU32(h + 76, p + 4);
    // A misread length is a problem because it also shifts every subfield behind it. A misread
    // identifier loses just that subfield, so it is a note, and it is reported only when the
    // length is fine.
    if (Misread32(length)) {
      problems.push_back(name + ": crashmail misreads the length " + std::to_string(length) +
                         " of subfield " + std::to_string(id));
    } else if ((id & 0x80) != 0) {
      notes.push_back(name + ": crashmail misreads the identifier of subfield " +
                      std::to_string(id) + " and leaves it out");
    }
    p += 8 + length;
  }
  if ((attribute & 0x01) == 0) {
    problems.push_back(name + " lacks the local attribute: crashmail exports local messages only");
  }
  if ((attribute & 0x10) != 0) {
    problems.push_back(name + " is marked sent: crashmail does not export it again");
  }
}

// The packets crashmail left in the packet and outbound directories, decoded.
void CollectPackets(const CrashmailSetup& setup, CrashmailRun& run) {
  std::vector<fs::path> files;
  for (const std::string& dir : {setup.packets, setup.outbound}) {
    // The error code keeps a directory that cannot be opened from throwing; it then adds no files.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
      if (!e.is_regular_file()) continue;
      const std::string ext = Lower(e.path().extension().string());
      if (ext == ".pkt" || ext == ".out" || ext == ".cut" || ext == ".hut" || ext == ".dut") {
        files.push_back(e.path());
      }
    }
  }
  // Directory iteration has no defined order, so sorting makes the order of the packets repeatable
  // between runs.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    FidoPacket packet;
    std::string error;
    const std::string bytes = ReadFile(f.string());
    if (!DecodePacket(bytes, packet, error)) {
      run.problems.push_back("the packet " + f.filename().string() + " does not decode: " + error);
      // A packet that does not decode is reported and the rest are still collected.
      continue;
    }
    // Set after decoding, because DecodePacket replaces the whole structure when it succeeds.
    packet.name = f.filename().string();
    run.packets.push_back(std::move(packet));
  }
}

// --- NNTP client in the namespace --------------------------------------------------------------

constexpr int kNntpPort = 1119;

// Splits the bytes of a socket into lines and keeps what came after the last one for the next
// call. One reader must therefore serve the whole connection: a second one would miss the bytes
// buffered here.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // One line with its CR LF; false at the end or after 20 seconds without data.
  bool Line(std::string& line) {
    for (;;) {
      const std::size_t e = buffer_.find('\n');
      if (e != std::string::npos) {
        line = buffer_.substr(0, e + 1);
        buffer_.erase(0, e + 1);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      // The 20 seconds count for each wait, not for the line as a whole. A line still unfinished
      // when the wait or the read fails stays in the buffer and is not returned.
      if (poll(&p, 1, 20000) <= 0) return false;
      char chunk[4096];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// write may take only part of the data, on the socket as on the pipe, so the rest is offered again
// until all is gone or a write fails.
bool SendAll(int fd, const std::string& s) {
  std::size_t at = 0;
  while (at < s.size()) {
    const ssize_t n = write(fd, s.data() + at, s.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool BringUpLoopback() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first so that the others survive the update. If that read fails,
  // nothing is set.
  bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  close(s);
  return ok;
}

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  // The text has to go in one write, because the kernel takes an id map only once and whole. A
  // short write is thus a failure and is not continued.
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A network namespace of its own for this process (and a user namespace mapping the user to
// root in it when not root already).
bool EnterPrivateNetwork(std::string& error) {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNET) != 0) {
      error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return false;
    }
  } else {
    // Both ids are read before unshare: in a new user namespace without a map they would show as
    // the overflow ids, and the maps below would name the wrong user.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      error = std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno);
      return false;
    }
    // For a user who is not root, the kernel accepts a gid_map only once setgroups is denied, so
    // this comes first. Its result is not looked at, since a refusal shows up when gid_map is
    // written.
    WriteProcFile("/proc/self/setgroups", "deny");
    // The map line is inside id, outside id, count: "0 1000 1" makes user 1000 root within the
    // namespace and maps nobody else.
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      error = "cannot map the user into the new user namespace";
      return false;
    }
  }
  // Comes last because changing the interface needs the rights over the new namespace that the
  // steps above give.
  if (!BringUpLoopback()) {
    error = "cannot bring up the loopback interface";
    return false;
  }
  return true;
}

// The client side, inside the namespace: writes what it sent ("> " lines) and what it received
// to out. Returns the child's exit code.
int NntpSession(int out, const std::vector<std::string>& server, const std::string& group,
                bool login) {
  std::string error;
  // Done before the fork so that the server inherits the namespace and both ends share one
  // loopback. unshare cannot be undone for the process, so this function belongs in a child of the
  // test, not in the test itself.
  if (!EnterPrivateNetwork(error)) {
    SendAll(out, "! " + error + "\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (const std::string& a : server) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int fd = -1;
  bool ended = false;  // the server ended (and was reaped) before it answered
  // Up to 100 attempts 50 ms apart give the server about five seconds to start listening. Each
  // attempt takes a new socket, as one whose connect failed cannot be relied on for another.
  for (int attempt = 0; attempt < 100 && fd < 0 && !ended; ++attempt) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // A fixed port is enough because each session has a network namespace of its own, where no
    // other session can hold it.
    addr.sin_port = htons(kNntpPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
      // Notices a server that exited early, for instance because execv failed, and ends the wait
      // at once. It also reaps the process, which is why nothing may signal that pid afterwards.
      ended = waitpid(pid, nullptr, WNOHANG) == pid;
      if (!ended) usleep(50000);
    }
  }
  int code = 0;
  if (fd < 0) {
    // The "! " mark is what ParseTranscript turns into the error of the result; the exit code does
    // not carry the reason.
    SendAll(out, ended ? "! jamnntpd ended without accepting a connection\n"
                       : "! jamnntpd did not accept a connection on 127.0.0.1\n");
    code = 3;
  } else {
    LineReader reader(fd);
    std::string line;
    // One command and its answer (with the block of lines after a 2xx answer that has one).
    auto command = [&](const std::string& cmd, bool multiLine) -> std::string {
      // An empty command sends nothing and just reads a line, which is how the greeting is
      // fetched. A sent command goes into the transcript before its answer, and the parser pairs
      // them by that order.
      if (!cmd.empty()) {
        SendAll(out, "> " + cmd + "\r\n");
        SendAll(fd, cmd + "\r\n");
      }
      // An empty status means the connection ended or stayed silent for 20 seconds; a real answer
      // is never empty.
      if (!reader.Line(line)) return "";
      SendAll(out, line);
      const std::string status = line.substr(0, 3);
      // Only a 2xx answer is followed by a block. Waiting for one after an error answer such as
      // 423 would last until the reader's timeout.
      if (multiLine && status[0] == '2') {
        while (reader.Line(line)) {
          SendAll(out, line);
          if (line == ".\r\n" || line == ".\n") break;
        }
      }
      return status;
    };
    command("", false);  // the greeting
    // The name and password have to match the users file that ReadWithJamnntpd writes.
    if (login) {
      command("AUTHINFO USER reader", false);
      command("AUTHINFO PASS secret", false);
    }
    const std::string answer = command("GROUP " + group, false);
    long count = 0, first = 0, last = 0;
    // The lambda leaves the last line it read in line, so after GROUP that is the full answer.
    // "211 3 5 9 TEST" means about 3 articles numbered 5 to 9, and all five numbers are asked for
    // because the range may have gaps.
    if (answer == "211" &&
        std::sscanf(line.c_str(), "211 %ld %ld %ld", &count, &first, &last) == 3) {
      // A count of zero skips the loop whatever the range says, and the last condition caps a
      // session at 100000 requests.
      for (long n = first; count > 0 && n <= last && n - first < 100000; ++n) {
        if (command("ARTICLE " + std::to_string(n), true).empty()) break;
      }
    }
    command("QUIT", false);
    close(fd);
  }
  // An ended server has been reaped already, and its pid may belong to another process by now.
  if (ended) return code;
  // The server holds an inherited copy of the pipe's write end, so the reading parent sees the end
  // of the transcript only when the server is gone too. It gets about two seconds (200 times 10
  // ms) after SIGTERM, then SIGKILL.
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return code;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return code;
}

// Walks the transcript once: a "> " line names the request and the line after it is the answer.
// The branches move i past what they consume, so article text that looks like a greeting or a
// request is not taken for one.
void ParseTranscript(const std::string& transcript, NntpRead& read) {
  std::vector<std::string> lines;
  for (std::string& l : SplitLines(transcript, '\n')) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("! ", 0) == 0) {
      // A later error replaces an earlier one, so the last one in the transcript stands.
      read.error = l.substr(2);
    } else if (l.rfind("200 ", 0) == 0 || l.rfind("201 ", 0) == 0) {
      read.ran = true;
    } else if (l.rfind("> GROUP ", 0) == 0 && i + 1 < lines.size()) {
      read.group = lines[++i];
      if (read.group.rfind("211 ", 0) != 0) read.error = "GROUP answered: " + read.group;
    } else if (l.rfind("> ARTICLE ", 0) == 0 && i + 1 < lines.size()) {
      const std::string status = lines[++i];
      // A number without an article adds nothing to the result; its answer has been consumed
      // above.
      if (status.rfind("220 ", 0) != 0) continue;
      NntpArticle article;
      // Ten is the length of "> ARTICLE ", so the conversion starts at the number.
      article.number = std::atol(l.c_str() + 10);
      bool body = false;
      // Stops at the lone dot, or at the end of a transcript that was cut short, in which case the
      // partial article is still kept.
      for (++i; i < lines.size() && lines[i] != "."; ++i) {
        std::string text = lines[i];
        // A sender doubles a dot at the start of a line so that it cannot pass for the end:
        // "..sig" becomes ".sig" again.
        if (text.rfind("..", 0) == 0) text.erase(0, 1);
        if (body) {
          article.lines.push_back(text);
        } else if (text.empty()) {
          body = true;
        } else {
          // A header line without a colon is kept whole as a name with an empty value. Folded
          // headers are not joined, so a continuation line becomes an entry of its own.
          const std::size_t colon = text.find(':');
          const std::string name = text.substr(0, colon);
          std::string value = colon == std::string::npos ? "" : text.substr(colon + 1);
          if (!value.empty() && value[0] == ' ') value.erase(0, 1);
          article.headers.emplace_back(name, value);
        }
      }
      read.articles.push_back(std::move(article));
    }
  }
}

}  // namespace

// --- Addresses and packets ---------------------------------------------------------------------

std::string FidoAddress::Text() const {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  // The point is left out when zero: 2:5020/10 stays as it is, and point 3 of it reads
  // 2:5020/10.3.
  if (point != 0) s += "." + std::to_string(point);
  return s;
}

std::vector<std::string> PacketMessage::Lines() const {
  // Packet text ends its lines with a carriage return alone.
  return SplitLines(text, '\r');
}

bool PacketMessage::HasLine(std::string_view line) const {
  for (const std::string& l : Lines()) {
    if (l == line) return true;
  }
  return false;
}

std::string PacketMessage::Kludge(std::string_view name) const {
  for (const std::string& l : Lines()) {
    // The name is matched as a prefix, so it should be given whole and without the colon. The size
    // check ensures a character after it; a kludge with nothing behind its name reads like a
    // missing one.
    if (l.size() > name.size() + 1 && l[0] == '\x01' && l.compare(1, name.size(), name) == 0) {
      // One colon and one blank are skipped if present: for "MSGID" the line "\x01MSGID: 1:2/3
      // 0000002a" gives "1:2/3 0000002a".
      std::size_t at = 1 + name.size();
      if (l[at] == ':') ++at;
      if (at < l.size() && l[at] == ' ') ++at;
      return l.substr(at);
    }
  }
  return "";
}

// Checks the fixed header, then reads messages one after another until the zero word. The result
// is built in a local and moved out at the end, so on failure the caller's packet is unchanged and
// error says why.
bool DecodePacket(const std::string& bytes, FidoPacket& packet, std::string& error) {
  constexpr std::size_t kHeader = 58;
  if (bytes.size() < kHeader) {
    error = "shorter than a packet header";
    return false;
  }
  const std::uint8_t* h = Bytes(bytes);
  if (GetU16(h, 18) != 2) {
    error = "not a type 2 packet";
    return false;
  }
  FidoPacket p;
  p.bytes = bytes;
  p.from.node = GetU16(h, 0);
  p.to.node = GetU16(h, 2);
  p.from.net = GetU16(h, 20);
  p.to.net = GetU16(h, 22);
  p.password = GetChars(h, 26, 8);
  // The password field is padded with zeros; one that fills all 8 bytes has none and is kept
  // whole.
  p.password = p.password.substr(0, p.password.find('\0'));
  const std::uint16_t capValid = GetU16(h, 40);
  const std::uint16_t capWord = GetU16(h, 44);
  // A type 2+ packet sets bit 0 of the capability word and repeats the word byte-swapped as a
  // check: 0x0001 must come with 0x0100. Only then are the second pair of zones and the points
  // read.
  const bool twoPlus =
      (capWord & 1) != 0 && capValid == static_cast<std::uint16_t>((capWord >> 8) | (capWord << 8));
  p.from.zone = twoPlus ? GetU16(h, 46) : GetU16(h, 34);
  p.to.zone = twoPlus ? GetU16(h, 48) : GetU16(h, 36);
  if (twoPlus) {
    p.from.point = GetU16(h, 50);
    p.to.point = GetU16(h, 52);
  }
  std::size_t at = kHeader;
  // Reads one zero-terminated field at the cursor and moves past its zero. On failure the cursor
  // stays, so the error message gives the start of the bad field.
  auto cString = [&](std::size_t most, std::string& out) {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos || end - at > most) return false;
    out = bytes.substr(at, end - at);
    at = end + 1;
    return true;
  };
  for (;;) {
    // A packet must close with a zero word, so running out of bytes here means that it was cut
    // off.
    if (at + 2 > bytes.size()) {
      error = "ends without the closing zero word";
      return false;
    }
    const std::uint16_t type = GetU16(Bytes(bytes), at);
    if (type == 0) break;
    // 14 bytes are the seven words before the date: type, two nodes, two nets, attribute and cost.
    // A message cut within them is reported here as well.
    if (type != 2 || at + 14 > bytes.size()) {
      error = "a packed message of type " + std::to_string(type) + " at " + std::to_string(at);
      return false;
    }
    const std::uint8_t* m = Bytes(bytes, at);
    PacketMessage msg;
    // A packed message names only net and node, so zone and point are taken from the packet
    // header.
    msg.from = {p.from.zone, GetU16(m, 6), GetU16(m, 2), p.from.point};
    msg.to = {p.to.zone, GetU16(m, 8), GetU16(m, 4), p.to.point};
    msg.attribute = GetU16(m, 10);
    at += 14;
    // Each call moves the cursor, so the order of the calls has to be the order of the fields in
    // the packet. The text has no limit of its own beyond the end of the data.
    if (!cString(20, msg.date) || !cString(36, msg.toName) || !cString(36, msg.fromName) ||
        !cString(72, msg.subject) || !cString(bytes.size(), msg.text)) {
      error = "a packed message cut short or with an overlong field at " + std::to_string(at);
      return false;
    }
    // Echomail is told from netmail by its first line, which is taken off the text:
    // "AREA:TEST\rHi\r" leaves the area TEST and the text "Hi\r".
    if (msg.text.rfind("AREA:", 0) == 0) {
      const std::size_t end = msg.text.find('\r');
      msg.area = msg.text.substr(5, end == std::string::npos ? std::string::npos : end - 5);
      msg.text = end == std::string::npos ? "" : msg.text.substr(end + 1);
    }
    p.messages.push_back(std::move(msg));
  }
  packet = std::move(p);
  return true;
}

std::string EchomailPacket(const FidoAddress& from, const FidoAddress& to,
                           const std::vector<EchoMessage>& messages, const std::string& password) {
  std::string out(58, '\0');
  // Points into the string's buffer, so every header field must be set before the first append
  // below, which may move that buffer.
  std::uint8_t* h = reinterpret_cast<std::uint8_t*>(out.data());
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  PutU16(h, 0, static_cast<std::uint16_t>(from.node));
  PutU16(h, 2, static_cast<std::uint16_t>(to.node));
  PutU16(h, 4, static_cast<std::uint16_t>(t.tm_year + 1900));
  // The month goes in as tm_mon has it, with January as 0, while the year above gets its century.
  PutU16(h, 6, static_cast<std::uint16_t>(t.tm_mon));
  PutU16(h, 8, static_cast<std::uint16_t>(t.tm_mday));
  PutU16(h, 10, static_cast<std::uint16_t>(t.tm_hour));
  PutU16(h, 12, static_cast<std::uint16_t>(t.tm_min));
  PutU16(h, 14, static_cast<std::uint16_t>(t.tm_sec));
  PutU16(h, 18, 2);  // packet type
  PutU16(h, 20, static_cast<std::uint16_t>(from.net));
  PutU16(h, 22, static_cast<std::uint16_t>(to.net));
  h[24] = 0xFE;  // product code: none registered
  h[25] = 1;
  // At most 8 bytes are copied; a shorter password keeps the zeros behind it, and one of exactly 8
  // has no terminator.
  std::memcpy(h + 26, password.data(), std::min<std::size_t>(password.size(), 8));
  // The zones are stored here and again at 46 and 48, so readers with and without type 2+ support
  // find the same ones.
  PutU16(h, 34, static_cast<std::uint16_t>(from.zone));
  PutU16(h, 36, static_cast<std::uint16_t>(to.zone));
  PutU16(h, 40, 0x0100);  // the capability word byte-swapped: type 2+
  PutU16(h, 44, 0x0001);
  PutU16(h, 46, static_cast<std::uint16_t>(from.zone));
  PutU16(h, 48, static_cast<std::uint16_t>(to.zone));
  PutU16(h, 50, static_cast<std::uint16_t>(from.point));
  PutU16(h, 52, static_cast<std::uint16_t>(to.point));
  // Serves as the MSGID serial of a message that brings none: the second gets "00000002". The
  // count restarts with each packet, so packets from the same address that rely on it repeat their
  // MSGIDs.
  std::uint32_t place = 0;
  for (const EchoMessage& m : messages) {
    ++place;
    AppendU16(out, 2);
    AppendU16(out, static_cast<unsigned>(from.node));
    AppendU16(out, static_cast<unsigned>(to.node));
    AppendU16(out, static_cast<unsigned>(from.net));
    AppendU16(out, static_cast<unsigned>(to.net));
    AppendU16(out, 0);  // attribute
    AppendU16(out, 0);  // cost
    // The cuts are one below the limits 20, 36, 36 and 72, since the closing zero takes the last
    // byte of each.
    AppendCString(out, m.date, 19);
    AppendCString(out, m.toName, 35);
    AppendCString(out, m.fromName, 35);
    AppendCString(out, m.subject, 71);
    std::string text = "AREA:" + m.area + "\r";
    text += "\x01MSGID: " + from.Text() + " " + Hex8(m.serial != 0 ? m.serial : place) + "\r";
    for (const std::string& line : m.lines) text += line + "\r";
    text += "--- Uplink\r";
    text += " * Origin: " + m.origin + " (" + from.Text() + ")\r";
    const std::string a = std::to_string(from.net) + "/" + std::to_string(from.node);
    const std::string b = std::to_string(to.net) + "/" + std::to_string(to.node);
    // Within one net the second entry is the node alone: from 5020/1 to 5020/2 gives "5020/1 2".
    // Across nets both are written in full, as in "5020/1 5030/2".
    text +=
        "SEEN-BY: " + (from.net == to.net ? a + " " + std::to_string(to.node) : a + " " + b) + "\r";
    text += "\x01PATH: " + a + "\r";
    out += text;
    out += '\0';
  }
  // The zero word that ends the packet, needed even when it holds no messages.
  AppendU16(out, 0);
  return out;
}

// --- crashmail ---------------------------------------------------------------------------------

CrashmailSetup WriteCrashmailSetup(const std::string& dir, const FidoSystem& system,
                                   const std::vector<JamArea>& areas) {
  CrashmailSetup s;
  // Made absolute because crashmail is started inside this directory, where relative paths in the
  // preferences would lead elsewhere.
  s.dir = fs::absolute(dir).string();
  s.prefs = s.dir + "/crashmail.prefs";
  s.inbound = s.dir + "/inbound";
  s.outbound = s.dir + "/outbound";
  s.packets = s.dir + "/packets";
  s.log = s.dir + "/crashmail.log";
  for (const std::string& d :
       {s.inbound, s.outbound, s.packets, s.dir + "/temp", s.dir + "/create", s.dir + "/bad"}) {
    // Existing directories are accepted with their contents, so packets from an earlier run in the
    // same place would be collected again.
    fs::create_directories(d);
  }
  // Text leaves out a zero point, but the addresses here are written with all four parts: 2:5020/1
  // becomes 2:5020/1.0.
  const std::string aka = system.address.Text() + (system.address.point == 0 ? ".0" : "");
  const std::string uplink = system.uplink.Text() + (system.uplink.point == 0 ? ".0" : "");
  std::string p;
  p += "SYSOP " + Quoted(system.sysop) + "\n";
  p += "LOGFILE " + Quoted(s.log) + "\n";
  p += "LOGLEVEL " + std::to_string(system.logLevel) + "\n";
  p += "DUPEFILE " + Quoted(s.dir + "/crashmail.dupes") + " 20000\n";
  p += "DUPEMODE KILL\n";
  p += "DEFAULTZONE " + std::to_string(system.address.zone) + "\n";
  p += "INBOUND " + Quoted(s.inbound) + "\n";
  p += "OUTBOUND " + Quoted(s.outbound) + "\n";
  p += "TEMPDIR " + Quoted(s.dir + "/temp") + "\n";
  p += "CREATEPKTDIR " + Quoted(s.dir + "/create") + "\n";
  p += "PACKETDIR " + Quoted(s.packets) + "\n";
  p += "STATSFILE " + Quoted(s.dir + "/crashmail.stats") + "\n";
  p += "MAXPKTSIZE 10000\nMAXBUNDLESIZE 10000\n";
  // Two more than the areas, but at least 5: two areas give 5, ten give 12.
  p += "JAM_MAXOPEN " + std::to_string(std::max<std::size_t>(areas.size() + 2, 5)) + "\n";
  p += "AKA " + aka + "\nDOMAIN \"FidoNet\"\n";
  p += "NODE " + uplink + " \"\" \"\" PACKNETMAIL\n";
  p += "ROUTE \"*:*/*.*\" " + Quoted(uplink) + " " + aka + "\n";
  p += "AREA \"BAD\" " + aka + " JAM " + Quoted(s.dir + "/bad/BAD") + "\n";
  for (const JamArea& a : areas) {
    // Only echo areas get an EXPORT line to the uplink; netmail has the ROUTE line above, which
    // sends every address there.
    if (a.netmail) {
      p += "NETMAIL " + Quoted(a.tag) + " " + aka + " JAM " + Quoted(a.base) + "\n";
    } else {
      p += "AREA " + Quoted(a.tag) + " " + aka + " JAM " + Quoted(a.base) + "\n";
      p += "EXPORT " + uplink + "\n";
    }
  }
  WriteFile(s.prefs, p);
  return s;
}

std::vector<std::string> CrashmailCommand(const CrashmailSetup& setup,
                                          const std::vector<std::string>& args) {
  // The program's path is empty when crashmail is not found, so callers check for that before they
  // build a command.
  std::vector<std::string> argv{FindProgram("crashmail"), "SETTINGS", setup.prefs};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<PacketMessage> CrashmailRun::Messages() const {
  std::vector<PacketMessage> all;
  for (const FidoPacket& p : packets) all.insert(all.end(), p.messages.begin(), p.messages.end());
  return all;
}

std::string CrashmailRun::Report() const {
  std::string r = "crashmail status " + std::to_string(status) + "\n";
  for (const std::string& p : problems) r += "problem: " + p + "\n";
  for (const std::string& n : notes) r += "note: " + n + "\n";
  r += "--- output\n" + output + "--- log\n" + log;
  for (const FidoPacket& p : packets) {
    r += "--- packet " + p.name + " from " + p.from.Text() + " to " + p.to.Text() + "\n";
    for (const PacketMessage& m : p.messages) {
      std::string text = m.text;
      // The text is a copy with line feeds, for printing; the packet keeps its carriage returns.
      std::replace(text.begin(), text.end(), '\r', '\n');
      r += "AREA:" + m.area + " from " + m.fromName + " to " + m.toName + " subject " + m.subject +
           "\n" + text;
    }
  }
  return r;
}

CrashmailRun ExportWithCrashmail(const std::string& dir, const FidoSystem& system,
                                 const std::vector<JamArea>& areas, const std::string& echoLog) {
  CrashmailRun run;
  if (FindProgram("crashmail").empty()) {
    run.problems.push_back("crashmail is not installed");
    return run;
  }
  const std::string root = fs::absolute(dir).string();
  // crashmail gets copies here, so nothing it writes into a base reaches the originals.
  std::vector<JamArea> copies;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    // A numbered directory for each area keeps bases with the same file name in different places
    // apart.
    const std::string copyDir = root + "/bases/" + std::to_string(i + 1);
    fs::create_directories(copyDir);
    JamArea copy = areas[i];
    copy.base = copyDir + "/" + fs::path(areas[i].base).filename().string();
    std::string error;
    // After a failed copy the entry is added all the same, because copies[i] has to stay the
    // counterpart of areas[i] for the mapping below.
    if (!CopyBase(areas[i].base, copy.base, error)) run.problems.push_back(error);
    copies.push_back(copy);
  }
  // The echo log with every base replaced by its copy; each message it names checked.
  std::string mapped;
  if (!Exists(echoLog)) run.problems.push_back("there is no echo log " + echoLog);
  for (std::string line : SplitLines(Exists(echoLog) ? ReadFile(echoLog) : "", '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Splits at the last blank, since the path itself may hold some: "/my bbs/GENERAL 12" gives
    // the path "/my bbs/GENERAL" and the number 12. Without a blank the whole line is the path.
    const std::size_t blank = line.rfind(' ');
    const std::string path = line.substr(0, blank);
    const std::string number = blank == std::string::npos ? "" : line.substr(blank + 1);
    std::size_t i = 0;
    while (i < areas.size() && strcasecmp(areas[i].base.c_str(), path.c_str()) != 0) ++i;
    if (i == areas.size()) {
      run.problems.push_back("the echo log line \"" + line + "\" names no area given");
      continue;
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(number.c_str(), &end, 10);
    // The end pointer must have reached the terminator, so "12x" is refused as well as an empty
    // number.
    if (number.empty() || *end != '\0') {
      run.problems.push_back("the echo log line \"" + line + "\" has no message number");
    } else {
      // Checks the original base, which crashmail does not touch. What is found is recorded and
      // the export runs regardless, so the report shows both.
      CheckExportable(areas[i].base, static_cast<std::uint32_t>(n), run.problems, run.notes);
    }
    mapped += copies[i].base + " " + number + "\n";
  }
  const CrashmailSetup setup = WriteCrashmailSetup(root + "/crashmail", system, copies);
  const std::string echoCopy = setup.dir + "/" + fs::path(echoLog).filename().string();
  WriteFile(echoCopy, mapped);
  const Ran ran = RunIn(setup.dir, CrashmailCommand(setup, {"SCANDOTJAM", echoCopy}), 60);
  run.status = ran.status;
  run.output = ran.output;
  run.log = Exists(setup.log) ? ReadFile(setup.log) : "";
  // Compares the log with what was written for crashmail; one that was removed is not counted as
  // changed.
  if (Exists(echoCopy) && ReadFile(echoCopy) != mapped) {
    run.problems.push_back("crashmail changed the echo log");
  }
  CollectPackets(setup, run);
  return run;
}

CrashmailRun TossWithCrashmail(const std::string& dir, const FidoSystem& system,
                               const std::vector<JamArea>& areas,
                               const std::vector<std::string>& packets) {
  CrashmailRun run;
  if (FindProgram("crashmail").empty()) {
    run.problems.push_back("crashmail is not installed");
    return run;
  }
  // The bases are used in place here, unlike in the export, so messages are tossed into the test's
  // own files.
  for (const JamArea& a : areas) {
    if (HasUpperCaseOnly(a.base)) {
      run.problems.push_back(a.base +
                             " has upper-case extensions: crashmail would create a new"
                             " base beside it");
    }
  }
  // Returns before anything is written or run, so no second base can appear beside an upper-case
  // one.
  if (!run.problems.empty()) return run;
  const CrashmailSetup setup = WriteCrashmailSetup(dir, system, areas);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // Numbered names, 10000000.pkt and then 10000001.pkt, keep the packets distinct and sorted in
    // the order given.
    WriteFile(setup.inbound + "/" + Hex8(0x10000000u + static_cast<std::uint32_t>(i)) + ".pkt",
              packets[i]);
  }
  const Ran ran = RunIn(setup.dir, CrashmailCommand(setup, {"TOSS"}), 120);
  run.status = ran.status;
  run.output = ran.output;
  run.log = Exists(setup.log) ? ReadFile(setup.log) : "";
  std::error_code ec;
  // Whatever remains in the inbound after the run was not processed, so each leftover is a
  // problem.
  for (const auto& e : fs::directory_iterator(setup.inbound, ec)) {
    run.problems.push_back("crashmail left " + e.path().filename().string() + " in the inbound");
  }
  std::error_code sizeError;
  // On an error, such as a missing file, file_size returns the largest value, so the size test
  // alone would be true; the error code, filled by that call, rules this out.
  if (fs::file_size(setup.dir + "/bad/BAD.jdx", sizeError) > 0 && !sizeError) {
    run.problems.push_back("crashmail put messages into its BAD area");
  }
  CollectPackets(setup, run);
  return run;
}

// --- jamnntpd ----------------------------------------------------------------------------------

std::string NntpArticle::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // Lengths are compared first because a string_view has no terminator to stop at. Case is
    // ignored, and the first of several headers with the name wins.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
  }
  return "";
}

std::vector<std::string> NntpArticle::TextLines() const {
  std::vector<std::string> out;
  bool joining = false;
  for (std::string l : lines) {
    if (!l.empty() && l[0] == ' ') l.erase(0, 1);  // space-stuffing
    // joining becomes true only after a line has been stored, so out.back() exists here. The blank
    // at the break stays: "Hello " and "world" become "Hello world".
    if (joining) {
      out.back() += l;
    } else {
      out.push_back(l);
    }
    // A line that ends with a blank is continued by the next (a soft line break); "-- " is not.
    joining = !out.back().empty() && out.back().back() == ' ' && l != "-- ";
  }
  return out;
}

bool NntpArticle::HasLine(std::string_view line) const {
  for (const std::string& l : TextLines()) {
    if (l == line) return true;
  }
  return false;
}

std::string NntpRead::Report() const {
  std::string r = "jamnntpd: " + (ran ? std::string("ran") : std::string("did not run"));
  if (!error.empty()) r += ", " + error;
  r += "\n--- session\n" + transcript + "--- log\n" + log;
  return r;
}

NntpRead ReadWithJamnntpd(const std::string& dir, const FidoSystem& system, const JamArea& area) {
  NntpRead read;
  const std::string server = FindProgram("jamnntpd");
  if (server.empty()) {
    read.error = "jamnntpd is not installed";
    return read;
  }
  const std::string root = fs::absolute(dir).string();
  const std::string viewDir = root + "/served";
  fs::create_directories(viewDir);
  const std::string view = viewDir + "/" + fs::path(area.base).filename().string();
  // Only these two files are copied as they are; the server gets an empty .jlr and a rewritten
  // index.
  for (const char* ext : {"jhr", "jdt"}) {
    std::error_code ec;
    fs::copy_file(JamFile(area.base, ext), view + "." + ext, fs::copy_options::overwrite_existing,
                  ec);
    if (ec) {
      read.error = "cannot copy " + JamFile(area.base, ext) + ": " + ec.message();
      return read;
    }
  }
  WriteFile(view + ".jlr", std::string());
  std::string index = Exists(JamFile(area.base, "jdx")) ? ReadFile(JamFile(area.base, "jdx")) : "";
  std::string spread;
  // An empty record of all ones goes in behind each index record, so the record at position i
  // moves to 2i. With a base number of 1, messages 1, 2 and 3 are then numbered 1, 3 and 5, and
  // article numbers are not the base's own.
  for (std::size_t at = 0; at + 8 <= index.size(); at += 8) {
    spread += index.substr(at, 8) + std::string(8, '\xFF');
  }
  WriteFile(view + ".jdx", spread);

  const std::string tag = area.tag;
  // The "!" goes with netmail areas, the same ones for which the session logs in.
  WriteFile(root + "/jamnntpd.groups",
            (area.netmail ? "!" : "") + tag + " A " + system.address.Text() + " " + view + "\n");
  WriteFile(root + "/jamnntpd.allow", "127.0.0.1 * -\n");
  WriteFile(root + "/jamnntpd.users", "reader secret * - \"*\"\n");
  // No character set translation: the bytes of the base as they are.
  WriteFile(root + "/jamnntpd.xlat", "read * unknown-8bit\npost * \"\"\n");
  const std::string log = root + "/jamnntpd.log";
  const std::vector<std::string> command{server,
                                         "-port",
                                         std::to_string(kNntpPort),
                                         "-max",
                                         "2",
                                         "-groups",
                                         root + "/jamnntpd.groups",
                                         "-allow",
                                         root + "/jamnntpd.allow",
                                         "-users",
                                         root + "/jamnntpd.users",
                                         "-xlat",
                                         root + "/jamnntpd.xlat",
                                         "-logfile",
                                         log,
                                         "-noecholog",
                                         "-def_showto",
                                         "off",
                                         "-readorigin"};
  int fds[2];
  if (pipe(fds) != 0) {
    read.error = "no pipe";
    return read;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The session runs in a child because it changes its network namespace. _exit skips the exit
    // handlers and buffered output inherited from the test process, which would otherwise run or
    // appear twice.
    _exit(NntpSession(fds[1], command, tag, area.netmail));
  }
  // While the parent kept its own write end open, read would never report the end of the
  // transcript.
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char chunk[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      read.error = "the session did not end within 60 seconds";
      kill(pid, SIGKILL);
      break;
    }
    // Waits a second at most, so the 60-second deadline is looked at even when the session is
    // silent.
    if (poll(&p, 1, 1000) <= 0) continue;
    const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    read.transcript.append(chunk, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  read.log = Exists(log) ? ReadFile(log) : "";
  // Keeps the timeout message, since parsing the partial transcript may set an error of its own.
  const std::string error = read.error;
  ParseTranscript(read.transcript, read);
  if (!error.empty()) read.error = error;
  return read;
}

// --- Helpers -----------------------------------------------------------------------------------

std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The usual directories come after PATH, so PATH decides when both have the program, and a PATH
  // without the sbin directories still finds a server.
  path += ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  for (const std::string& dir : SplitLines(path, ':')) {
    // Empty elements, which a shell reads as the current directory, are skipped.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string JamFile(const std::string& base, const std::string& extension) {
  const std::string lower = base + "." + Lower(extension);
  // Lower case wins when both spellings exist, and it is also the answer when neither does, so
  // callers must still check that the file is there. Mixed case such as ".Jhr" is not looked for.
  if (Exists(lower)) return lower;
  std::string upper = extension;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (Exists(base + "." + upper)) return base + "." + upper;
  return lower;
}

}  // namespace kivo::testing
