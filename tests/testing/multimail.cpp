#include "tests/testing/multimail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/temp_dir.h"

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kStepTimeout = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(50);
// More than any field of the letter header holds: enough to empty it.
constexpr int kFieldClear = 80;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Output {
  int status = -1;  // -1: did not end within 10 seconds
  std::string text;
};

// Runs a program found on PATH to its end, standard input from /dev/null; its standard output
// and error together.
Output Run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw Failure("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    close(in);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    unsetenv("TMUX");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  Output out;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // tmux's server inherits nothing of the pipe, but a stray holder must not stall the test.
  while (Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.text.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return out;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t pos = 0; pos <= dirs.size();) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(pos, end - pos) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    pos = end + 1;
  }
  return false;
}

bool SafePath(const std::string& path) {
  for (char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return !path.empty();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The runs of reverse-video text in a screen captured with its attributes, one string per
// row that has any: the bar of a list shows the chosen entry so.
std::vector<std::string> ReverseRuns(const std::string& styled) {
  std::vector<std::string> runs;
  bool reverse = false;
  std::string run;
  auto endRow = [&] {
    if (!run.empty()) runs.push_back(run);
    run.clear();
  };
  for (std::size_t i = 0; i < styled.size(); ++i) {
    const char c = styled[i];
    if (c == '\x1b' && i + 1 < styled.size() && styled[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < styled.size() && !(styled[j] >= '@' && styled[j] <= '~')) ++j;
      if (j < styled.size() && styled[j] == 'm') {
        std::vector<int> params;
        std::string number;
        for (std::size_t k = i + 2; k <= j; ++k) {
          if (k == j || styled[k] == ';') {
            params.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            number.clear();
          } else {
            number += styled[k];
          }
        }
        for (std::size_t k = 0; k < params.size(); ++k) {
          const int p = params[k];
          if (p == 38 || p == 48 || p == 58) {  // extended colours carry their own numbers
            if (k + 1 < params.size()) k += params[k + 1] == 5 ? 2 : 4;
          } else if (p == 0 || p == 27) {
            reverse = false;
          } else if (p == 7) {
            reverse = true;
          }
        }
      }
      i = j;
      continue;
    }
    if (c == '\n') {
      endRow();
      continue;
    }
    if (reverse) run += c;
  }
  endRow();
  return runs;
}

// One tmux server on a private socket, with one session that runs MultiMail in an 80 x 25
// window. The pane stays when the program ends, so that its last screen can be read.
class Session {
 public:
  explicit Session(const std::string& dir) : dir_(dir) {
    // A socket path is short (108 bytes): its directory is a fresh one in the temporary area.
    std::string base = fs::temp_directory_path().string() + "/kivo-tmux-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw Failure("mkdtemp failed for the tmux socket");
    socketDir_ = buf.data();
    socket_ = socketDir_ + "/socket";
    WriteFile(dir_ + "/tmux.conf",
              "set -g remain-on-exit on\n"
              "set -g status off\n"
              "set -s escape-time 0\n"
              "set -g history-limit 0\n");
  }
  ~Session() {
    if (started_) Tmux({"kill-server"});
    std::error_code ec;
    fs::remove_all(socketDir_, ec);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start(const std::string& command) {
    const Output out = Run({"tmux", "-S", socket_, "-f", dir_ + "/tmux.conf", "new-session", "-d",
                            "-s", "mm", "-x", "80", "-y", "25", "-c", dir_, command});
    if (out.status != 0) throw Failure("tmux new-session failed: " + out.text);
    started_ = true;
  }
  // Keys by tmux's names (Enter, Up, BSpace) or single characters.
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "mm"};
    args.insert(args.end(), keys.begin(), keys.end());
    Check(Tmux(args), "send-keys");
  }
  void Key(const std::string& key) { Keys({key}); }
  // Text typed as it stands, nothing taken for a key name.
  void Type(const std::string& text) {
    Check(Tmux({"send-keys", "-t", "mm", "-l", text}), "send-keys");
  }
  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "mm"}).text; }
  std::string StyledScreen() { return Tmux({"capture-pane", "-p", "-e", "-t", "mm"}).text; }
  std::string Query(const std::string& format) {
    std::string text = Tmux({"display-message", "-p", "-t", "mm", format}).text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  // The program's exit status once it has ended; -1 while it runs.
  int Ended() {
    const std::string dead = Query("#{pane_dead} #{pane_dead_status}");
    if (dead.rfind("1", 0) != 0) return -1;
    return std::atoi(dead.c_str() + 1);
  }
  // The text of the row the cursor is on.
  std::string CursorRow() {
    const int row = std::atoi(Query("#{cursor_y}").c_str());
    const std::string screen = Screen();
    std::size_t pos = 0;
    for (int r = 0; r < row && pos != std::string::npos; ++r) {
      pos = screen.find('\n', pos);
      if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos) return "";
    return screen.substr(pos, screen.find('\n', pos) - pos);
  }

 private:
  Output Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket_});
    return Run(args);
  }
  static void Check(const Output& out, const std::string& what) {
    if (out.status != 0) throw Failure("tmux " + what + " failed: " + out.text);
  }

  std::string dir_;
  std::string socketDir_;
  std::string socket_;
  bool started_ = false;
};

// The steps of one run, each waiting for the screen it needs before it types.
class Driver {
 public:
  Driver(Session& s, std::string editsLog) : s_(s), editsLog_(std::move(editsLog)) {}

  // Waits until `ready` holds for the screen; `what` names the awaited state in the failure.
  template <typename Ready>
  std::string WaitFor(const std::string& what, Ready ready) {
    const auto deadline = Clock::now() + kStepTimeout;
    std::string screen;
    while (true) {
      screen = s_.Screen();
      if (ready(screen)) return screen;
      const int ended = s_.Ended();
      if (ended >= 0)
        throw Failure(step_ + ": MultiMail ended (exit status " + std::to_string(ended) +
                      ") while waiting for " + what + "; last screen:\n" + s_.Screen());
      if (Clock::now() > deadline)
        throw Failure(step_ + ": waited 30 seconds for " + what + "; last screen:\n" + screen);
      std::this_thread::sleep_for(kPoll);
    }
  }
  std::string WaitForText(const std::string& text) {
    return WaitFor("\"" + text + "\"", [&](const std::string& screen) {
      return screen.find(text) != std::string::npos;
    });
  }
  // Waits until the bar of a list stands on an entry that shows `text`.
  void WaitForChosen(const std::string& text) {
    const auto deadline = Clock::now() + kStepTimeout;
    while (true) {
      const std::string styled = s_.StyledScreen();
      for (const std::string& run : ReverseRuns(styled))
        if (run.find(text) != std::string::npos) return;
      if (styled.find("No more matches") != std::string::npos || s_.Ended() >= 0 ||
          Clock::now() > deadline)
        throw Failure(step_ + ": the list's bar does not stand on \"" + text +
                      "\"; last screen:\n" + s_.Screen());
      std::this_thread::sleep_for(kPoll);
    }
  }
  // Waits until the cursor stands in the header field labelled `label` ("To:", "Subj:").
  void WaitForField(const std::string& label) {
    const auto deadline = Clock::now() + kStepTimeout;
    while (s_.CursorRow().find(label) == std::string::npos) {
      if (s_.Ended() >= 0 || Clock::now() > deadline)
        throw Failure(step_ + ": the cursor is not in the field " + label + "; last screen:\n" +
                      s_.Screen());
      std::this_thread::sleep_for(kPoll);
    }
  }

  // Waits until the reader has ended: its exit status.
  int WaitForEnd() {
    const auto deadline = Clock::now() + kStepTimeout;
    for (int status = s_.Ended(); status < 0; status = s_.Ended()) {
      if (Clock::now() > deadline)
        throw Failure(step_ + ": waited 30 seconds for the reader to end; last screen:\n" +
                      s_.Screen());
      std::this_thread::sleep_for(kPoll);
    }
    return s_.Ended();
  }

  void Step(const std::string& name) { step_ = name; }

  // Searches the current list (the area list's names or the letter list's headers) for text:
  // a new search starts at the top of the list.
  void Search(const std::string& text) {
    s_.Key("/");
    WaitForText("Search which?");
    s_.Key("Enter");  // the first choice: the list itself
    WaitForText("Search for:");
    s_.Type(text);
    s_.Key("Enter");
    WaitForChosen(text);
  }

  // Empties the header field the cursor is in and types value into it.
  void Fill(const std::string& value) {
    std::vector<std::string> keys(kFieldClear, "BSpace");
    s_.Keys(keys);
    s_.Type(value);
  }

  // From the end of the letter header on: keeps the letter public, lets the editor write it,
  // and waits until the reader has taken it (the header window gone again).
  void WriteLetter(const std::string& textFile, const std::string& text, int subjBefore) {
    WriteFile(textFile, text);
    const int edits = Edits();
    s_.Key("Enter");
    const std::string screen = WaitFor(
        "the question \"Make letter private?\" or the editor", [&](const std::string& screen) {
          return screen.find("Make letter private?") != std::string::npos || Edits() > edits;
        });
    if (screen.find("Make letter private?") != std::string::npos && Edits() == edits) s_.Key("n");
    WaitFor("the editor", [&](const std::string&) { return Edits() > edits; });
    bool kept = false;
    WaitFor("the letter to be taken", [&](const std::string& screen) {
      if (!kept && screen.find("Cancel this letter?") != std::string::npos) {
        // The reader asks when it takes the letter for unchanged: it is kept.
        s_.Key("n");
        kept = true;
        return false;
      }
      return Count(screen, "Subj:") == subjBefore;
    });
  }

  // Waits until the area list's row of `area` shows it subscribed or not: "*" before the number
  // marks a subscribed area, "+" one subscribed in this session, "-" one unsubscribed in it.
  void WaitForSubscription(const std::string& area, bool subscribed) {
    WaitFor(std::string(subscribed ? "a subscribed " : "an unsubscribed ") + area,
            [&](const std::string& screen) {
              for (std::size_t at = screen.find(area); at != std::string::npos;
                   at = screen.find(area, at + 1)) {
                const std::size_t row = screen.rfind('\n', at);
                const std::size_t start = row == std::string::npos ? 0 : row + 1;
                // The mark stands after the window's two frames ("x x" or "xhx").
                const std::size_t star = start + 3;
                if (star < at) return (screen[star] == '*' || screen[star] == '+') == subscribed;
              }
              return false;
            });
  }

  int Edits() const {
    const std::string log = Exists(editsLog_) ? ReadFile(editsLog_) : "";
    return Count(log, "\n");
  }

 private:
  Session& s_;
  std::string editsLog_;
  std::string step_ = "start";
};

// The reader's editor, called with the prepared text ($1), the log of letters ($2) and the
// letter (the reader adds its path, $3).
std::string EditorScript() {
  return "#!/bin/sh\n"
         "cat \"$1\" > \"$3\" || exit 1\n"
         "# Later than the reader's own copy: the reader takes an unchanged time for an\n"
         "# unchanged letter and asks whether to cancel it.\n"
         "touch -d \"@$(( $(date +%s) + 5 ))\" \"$3\"\n"
         "echo \"$3\" >> \"$2\"\n";
}

// Starts the reader on the packet with its own home.
std::string StartScript(const std::string& home, const std::string& packet) {
  std::string text = "#!/bin/sh\n";
  text += "export HOME='" + home + "'\n";
  text += "unset MMAIL EDITOR VISUAL\n";
  text += "cd \"$HOME\" || exit 1\n";
  text += "exec mm '" + packet + "'\n";
  return text;
}

// The reader's configuration: everything in its home, the editor, the archivers, no signature
// and no taglines, every area and letter listed, and the reply packet saved whenever a letter
// has been written (no question when the packet is closed).
std::string MmailRc(const std::string& home, const std::string& editor) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      // The version that writes the file: another one rewrites it first and asks.
      {"Version", "0.52"},
      {"UserName", ""},
      {"mmHomeDir", home + "/mmail"},
      {"TempDir", home + "/mmail"},
      {"signature", ""},
      {"editor", editor},
      {"PacketDir", home + "/down"},
      {"ReplyDir", home + "/up"},
      {"SaveDir", home + "/save"},
      {"AddressBook", home + "/mmail/addressbook"},
      {"TaglineFile", home + "/mmail/taglines"},
      {"ColorFile", home + "/mmail/colors"},
      {"UseColors", "No"},
      {"BackFill", "No"},
      {"zipUncompressCommand", "unzip -joLq"},
      {"zipCompressCommand", "zip -jkq"},
      {"arjUncompressCommand", "arj e"},
      {"arjCompressCommand", "arj a -e"},
      {"lhaUncompressCommand", "lha efi"},
      {"lhaCompressCommand", "lha af"},
      {"UseTaglines", "No"},
      {"AutoSaveReplies", "Yes"},
      {"ReOnReplies", "Yes"},
      {"MaxLines", "0"},
      {"UseLynxNav", "No"},
      {"ExpertMode", "No"},
      {"Mouse", "No"},
      {"AreaMode", "All"},
      {"LetterSort", "Number"},
      {"LetterMode", "All"},
      {"ClockMode", "Off"},
  };
  std::string text;
  for (const auto& [key, value] : keys) text += key + ": " + value + "\n";
  return text;
}

// The reader's keys, with the configuration above (help lines shown, no Lynx navigation):
// - area list: "/", Enter (search the list), the text, Enter puts the bar on the first area
//   whose line shows it; Enter opens that area; "e" writes a new letter in it; "q" closes the
//   packet, which ends a reader started on one packet (the replies are saved already);
// - letter list: "/", Enter (search the headers), the text, Enter; Enter opens the letter; "q"
//   goes back;
// - letter window: "r" answers, first asking "Reply goes to area:" with the letter's area under
//   the bar (Enter); "q" goes back;
// - letter header: the cursor starts in "Subj:" (a reply's proposed "Re: ...", a new letter's
//   receiver "All"); Up goes to "To:", Enter to the next field and, from "Subj:", on to "Make
//   letter private?" (n) and the editor; BSpace deletes.
// - area list: "U" unsubscribes the area under the bar, "S" subscribes it.
void Drive(Session& s, const std::string& dir, const Reply& reply, const NewMessage& message,
           const AreaChanges& changes) {
  Driver d(s, dir + "/edits.log");
  const std::string textFile = dir + "/letter.txt";

  d.Step("opening the packet");
  s.Start(dir + "/run-mm");
  bool updated = false;
  d.WaitFor("the area list", [&](const std::string& screen) {
    if (!updated && screen.find("Edit .mmailrc now?") != std::string::npos) {
      // Another version of the reader updates the configuration first and asks on its line.
      s.Keys({"n", "Enter"});
      updated = true;
      return false;
    }
    return screen.find("Enter: select area") != std::string::npos;
  });

  d.Step("choosing the area of the message to answer");
  d.Search(reply.area);
  s.Key("Enter");
  d.WaitForText("Enter: read letter");

  d.Step("opening the message to answer");
  d.Search(reply.subject);
  s.Key("Enter");
  const std::string shown = reply.fullSubject.empty() ? reply.subject : reply.fullSubject;
  const std::string letter = d.WaitFor("the letter", [&](const std::string& screen) {
    return screen.find("Subj: " + shown) != std::string::npos &&
           screen.find("| " + reply.area) != std::string::npos;
  });

  d.Step("answering the message");
  const int subjInLetter = Count(letter, "Subj:");
  s.Key("r");
  d.WaitForText("Reply goes to area:");
  d.WaitForChosen(reply.area);
  s.Key("Enter");
  d.WaitFor("the reply's header",
            [&](const std::string& screen) { return Count(screen, "Subj:") > subjInLetter; });
  d.WaitForField("Subj:");
  d.WriteLetter(textFile, reply.text, subjInLetter);

  d.Step("going back to the area list");
  s.Key("q");
  d.WaitForText("Enter: read letter");
  s.Key("q");
  const std::string areas = d.WaitForText("Enter: select area");

  d.Step("writing the new message");
  d.Search(message.area);
  const int subjInAreas = Count(areas, "Subj:");
  s.Key("e");
  d.WaitFor("the new message's header",
            [&](const std::string& screen) { return Count(screen, "Subj:") > subjInAreas; });
  d.WaitForField("Subj:");
  s.Key("Up");
  d.WaitForField("To:");
  d.Fill(message.to);
  s.Key("Enter");
  d.WaitForField("Subj:");
  d.Fill(message.subject);
  d.WriteLetter(textFile, message.text, subjInAreas);

  d.WaitForText("Enter: select area");
  for (const std::string& area : changes.drop) {
    d.Step("unsubscribing from " + area);
    d.Search(area);
    s.Key("U");
    d.WaitForSubscription(area, false);
  }
  for (const std::string& area : changes.join) {
    d.Step("subscribing to " + area);
    d.Search(area);
    s.Key("S");
    d.WaitForSubscription(area, true);
  }

  d.Step("leaving the packet");
  s.Key("q");
  const int status = d.WaitForEnd();
  if (status != 0)
    throw Failure("MultiMail ended with exit status " + std::to_string(status) +
                  "; last screen:\n" + s.Screen());
}

}  // namespace

std::string MakeMultiMailReplies(const std::string& qwkPacket, const std::string& workDir,
                                 const Reply& reply, const NewMessage& message,
                                 const AreaChanges& changes) {
  try {
    if (!SafePath(workDir))
      throw Failure("the work directory's path must hold letters, digits and /._- only: " +
                    workDir);
    for (const char* program : {"mm", "tmux"})
      if (!OnPath(program))
        throw Failure(std::string(program) + " is not installed (tools/install-deps installs it)");
    const std::string home = workDir + "/home";
    fs::create_directories(home + "/down");
    // The reader writes its read flags into the packet: it works on a copy.
    const std::string packet = home + "/down/" + fs::path(qwkPacket).filename().string();
    if (!SafePath(packet)) throw Failure("the packet's name must hold letters, digits and ._-");
    fs::copy_file(qwkPacket, packet, fs::copy_options::overwrite_existing);

    WriteFile(workDir + "/editor", EditorScript());
    WriteFile(workDir + "/run-mm", StartScript(home, packet));
    fs::permissions(workDir + "/run-mm", fs::perms::owner_all, fs::perm_options::add);
    WriteFile(home + "/.mmailrc", MmailRc(home, "/bin/sh " + workDir + "/editor " + workDir +
                                                    "/letter.txt " + workDir + "/edits.log"));

    Session session(workDir);
    Drive(session, workDir, reply, message, changes);

    std::vector<std::string> written;
    if (!fs::is_directory(home + "/up")) throw Failure("MultiMail wrote no reply packet");
    for (const auto& e : fs::directory_iterator(home + "/up"))
      if (e.is_regular_file()) written.push_back(e.path().string());
    if (written.size() != 1)
      throw Failure("MultiMail left " + std::to_string(written.size()) +
                    " files in its reply directory, not one reply packet");
    return written.front();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "MultiMail: " << e.what();
    return "";
  }
}

}  // namespace kivo::testing
