// The manual pages against the programs: whatever a program's --help names (its command lines,
// options, environment variables, exit codes, kivocfg's fields) its page names too, the page
// documents no option the program does not know, and it carries the program's version. A
// program that learns something new fails here until its page says it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/testing/run_program.h"
#include "tests/testing/temp_dir.h"

namespace {

using kivo::testing::ProgramPath;
using kivo::testing::ReadFile;
using kivo::testing::RunProgram;
using kivo::testing::TempDir;

std::string SourceDir() {
  const char* source = std::getenv("KIVO_SOURCE");
  return source ? source : KIVO_DEFAULT_SOURCE;
}

// The page's text without the formatting: font escapes gone, \- as -, macro lines as their
// words, one line of the page a line of text.
std::string PlainText(const std::string& page) {
  std::string text;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(start, end - start);
    start = end + 1;
    if (line.starts_with(".")) {
      std::size_t blank = line.find(' ');
      std::string macro =
          line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
      if (macro == "SH") {
        line = "\n#" + line.substr(blank + 1);
      } else if (macro == "B" || macro == "I" || macro == "BR" || macro == "IR" || macro == "RB" ||
                 macro == "BI" || macro == "IB" || macro == "RI") {
        line = blank == std::string::npos ? "" : line.substr(blank + 1);
        // Alternating fonts join their words; a quoted word keeps its blanks.
        std::string joined;
        bool quoted = false;
        for (char c : line) {
          if (c == '"') {
            quoted = !quoted;
          } else if (c != ' ' || quoted) {
            joined.push_back(c);
          }
        }
        line = macro == "B" || macro == "I" ? line : joined;
        std::erase(line, '"');
      } else {
        continue;
      }
    }
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
    text += line + "\n";
  }
  return text;
}

// The text of one section (heading as the page spells it), empty when the page has none.
std::string Section(const std::string& plain, const std::string& heading) {
  std::size_t at = plain.find("\n#" + heading + "\n");
  if (at == std::string::npos) return {};
  at += heading.size() + 3;
  std::size_t end = plain.find("\n#", at);
  return plain.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern, int group = 1) {
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    found.insert((*it)[group].str());
  return found;
}

std::string CollapseBlanks(const std::string& s) {
  return std::regex_replace(s, std::regex(" +"), " ");
}

struct Page {
  const char* program;
  const char* section;
  bool environment;  // the program reads KIVO_HOME or other variables
};

constexpr Page kPages[] = {
    {"kivo", "1", true},        {"kivocfg", "1", true},   {"mkboard", "1", false},
    {"screenpack", "1", false}, {"kivomaint", "8", true}, {"kivoupdate", "8", true},
    {"kivoconvert", "8", true}, {"jlrfix", "8", false},
};

TEST(ManPages, SayWhatEveryProgramsHelpSays) {
  TempDir dir;
  for (const Page& p : kPages) {
    SCOPED_TRACE(p.program);
    const std::string name = p.program;
    const std::string page = ReadFile(SourceDir() + "/man/" + name + "." + p.section);
    ASSERT_FALSE(page.empty());
    auto help = RunProgram(ProgramPath(name), {"--help"}, dir.path());
    auto version = RunProgram(ProgramPath(name), {"--version"}, dir.path());
    ASSERT_EQ(help.status, 0) << help.err;
    ASSERT_EQ(version.status, 0) << version.err;

    // Title line: the program's name, section and version.
    std::string upper;
    for (char c : name) upper.push_back(static_cast<char>(std::toupper(c)));
    std::smatch title;
    ASSERT_TRUE(std::regex_search(page, title,
                                  std::regex(R"re(^\.TH (\S+) (\d) "[^"]*" "Kivo ([0-9.]+)")re")));
    EXPECT_EQ(title[1].str(), upper);
    EXPECT_EQ(title[2].str(), p.section);
    EXPECT_EQ(name + " " + title[3].str() + "\n", version.out);

    const std::string plain = PlainText(page);
    std::vector<std::string> headings = {"NAME",    "SYNOPSIS",    "DESCRIPTION",
                                         "OPTIONS", "EXIT STATUS", "EXAMPLES"};
    if (p.environment) headings.push_back("ENVIRONMENT");
    for (const std::string& h : headings) EXPECT_FALSE(Section(plain, h).empty()) << h;

    // Every command line of the usage, word for word, in the synopsis.
    const std::string synopsis = CollapseBlanks(Section(plain, "SYNOPSIS"));
    std::smatch usage;
    ASSERT_TRUE(std::regex_search(help.out, usage, std::regex(R"(^Usage: (.*)\n((?: {7}.*\n)*))")));
    std::vector<std::string> forms = {usage[1].str()};
    for (const std::string& more :
         Matches(usage[2].str(), std::regex("^ {7}(" + name + R"(.*))", std::regex::multiline)))
      forms.push_back(more);
    for (const std::string& form : forms)
      EXPECT_NE(synopsis.find(CollapseBlanks(form)), std::string::npos) << form;
    EXPECT_NE(synopsis.find(name + " --help"), std::string::npos);
    EXPECT_NE(synopsis.find(name + " --version"), std::string::npos);

    // Options both ways: what --help lists, the page's OPTIONS list, and nothing more.
    const std::regex option(R"((?:^|[\s\[|(,])(--?[A-Za-z][A-Za-z-]*)(?=[\s\]|,)]|$))");
    const std::set<std::string> pageOptions =
        Matches(Section(plain, "OPTIONS"),
                std::regex(R"(^(--?[A-Za-z][A-Za-z-]*))", std::regex::multiline));
    EXPECT_EQ(Matches(help.out, option), pageOptions);

    const std::string environment = Section(plain, "ENVIRONMENT");
    for (const std::string& v : Matches(help.out, std::regex(R"(\b(RA|KIVO_[A-Z_]+)\b)")))
      EXPECT_NE(environment.find(v), std::string::npos) << v;

    // "Exit code 0 when ..., 1 after ..., 2 for ...": each code has its entry.
    const std::string exits = Section(plain, "EXIT STATUS");
    std::smatch codes;
    if (std::regex_search(help.out, codes, std::regex(R"(Exit code ([^.]*)\.)"))) {
      for (const std::string& code : Matches(codes[1].str(), std::regex(R"(\b(\d+)\b)")))
        EXPECT_TRUE(std::regex_search(exits, std::regex("(^|\n|, )" + code + "(,|\n)")))
            << "exit code " << code;
    }
  }
}

TEST(ManPages, KivocfgListsEveryFieldItsHelpNames) {
  TempDir dir;
  auto help = RunProgram(ProgramPath("kivocfg"), {"--help"}, dir.path());
  ASSERT_EQ(help.status, 0);
  std::size_t list = help.out.find("\nFields");
  ASSERT_NE(list, std::string::npos);
  std::string names = help.out.substr(help.out.find('\n', list + 1));
  const std::string fields = Section(PlainText(ReadFile(SourceDir() + "/man/kivocfg.1")), "FIELDS");
  std::set<std::string> listed = Matches(names, std::regex(R"(([a-zA-Z]+(\[[0-9.]+\])?))"));
  EXPECT_GT(listed.size(), 40u);
  for (const std::string& field : listed)
    EXPECT_TRUE(std::regex_search(
        fields,
        std::regex("(^|\n)" + std::regex_replace(field, std::regex(R"([\[\].])"), R"(\$&)") + " ")))
        << field;
}

TEST(ManPages, FormatWithoutWarnings) {
  if (std::system("groff --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff";
  for (const Page& p : kPages) {
    std::string path = SourceDir() + "/man/" + p.program + "." + p.section;
    auto run = RunProgram("/bin/sh", {"-c", "groff -man -ww -z '" + path + "' 2>&1"}, ".");
    EXPECT_EQ(run.status, 0) << p.program;
    EXPECT_EQ(run.out, "") << p.program;
  }
}

}  // namespace
