/*
 * Builds the text of a board description in memory. The setters return the section they changed,
 * so calls chain, and the text is only put together when Description is called, which changes
 * nothing and can be repeated after more edits. Headings looked up through Named lead to one
 * shared section, so naming an area twice edits the same one, while Message and User append a new
 * section on each call.
 */
#include "tests/testing/board_builder.h"

#include <algorithm>

namespace kivo::testing {

BoardBuilder::Section& BoardBuilder::Section::Set(const std::string& key,
                                                  const std::string& value) {
  // Only the first line of the key changes. Further lines made by Add stay, so a repeated key
  // needs Remove before Set can leave it with a single value.
  for (auto& [k, v] : lines_) {
    if (k == key) {
      v = value;
      return *this;
    }
  }
  return Add(key, value);
}

BoardBuilder::Section& BoardBuilder::Section::Add(const std::string& key,
                                                  const std::string& value) {
  lines_.emplace_back(key, value);
  return *this;
}

BoardBuilder::Section& BoardBuilder::Section::Remove(const std::string& key) {
  std::erase_if(lines_, [&key](const auto& line) { return line.first == key; });
  return *this;
}

BoardBuilder::Section& BoardBuilder::Section::Lines(const std::string& keyValueLines) {
  // A last line without a newline still counts: end becomes the text's size and at steps past it,
  // which ends the loop.
  for (std::size_t at = 0; at < keyValueLines.size();) {
    std::size_t end = keyValueLines.find('\n', at);
    if (end == std::string::npos) end = keyValueLines.size();
    const std::string line = keyValueLines.substr(at, end - at);
    // The split is at the first " = ", so "a = b = c" sets a to "b = c". A line without that
    // separator, such as a blank one, is skipped.
    const std::size_t eq = line.find(" = ");
    if (eq != std::string::npos) Set(line.substr(0, eq), line.substr(eq + 3));
    at = end + 1;
  }
  return *this;
}

BoardBuilder::Section& BoardBuilder::Section::Text(const std::vector<std::string>& lines) {
  text_.insert(text_.end(), lines.begin(), lines.end());
  return *this;
}

std::string BoardBuilder::Section::Description() const {
  std::string d = "[" + heading_ + "]\n";
  for (const auto& [k, v] : lines_) d += k + " = " + v + "\n";
  // An empty text line becomes a bare "|" with no space after it.
  for (const auto& line : text_) d += line.empty() ? "|\n" : "| " + line + "\n";
  return d;
}

BoardBuilder& BoardBuilder::Remote(int baud) {
  // The baud and local keys exclude each other here and in Local, so whichever of the two was
  // called last decides the kind of call.
  Caller().Remove("local").Set("baud", std::to_string(baud));
  return *this;
}

BoardBuilder& BoardBuilder::Local() {
  Caller().Remove("baud").Set("local", "yes");
  return *this;
}

BoardBuilder::Section& BoardBuilder::HudsonArea(int n, const std::string& name, int read,
                                                int write) {
  Section& area = Area(n).Set("name", name).Set("base", "hudson");
  area.Set("read-security", std::to_string(read));
  // A write level of 0 leaves the key out instead of writing a zero.
  if (write != 0) area.Set("write-security", std::to_string(write));
  return area;
}

BoardBuilder::Section& BoardBuilder::JamArea(int n, const std::string& name, const std::string& jam,
                                             const std::string& type, int read, int write) {
  Section& area = Area(n).Set("name", name).Set("base", "jam").Set("jam", jam);
  if (type != "local") area.Set("type", type);
  area.Set("read-security", std::to_string(read));
  if (write != 0) area.Set("write-security", std::to_string(write));
  return area;
}

BoardBuilder::Section& BoardBuilder::Message(int area, const std::string& from,
                                             const std::string& to, const std::string& subject,
                                             const std::vector<std::string>& text) {
  Section& m = sections_.emplace_back("message");
  m.Set("area", std::to_string(area)).Set("from", from).Set("to", to).Set("subject", subject);
  return m.Text(text);
}

BoardBuilder::Section& BoardBuilder::User(const std::string& name) {
  return sections_.emplace_back("user").Set("name", name);
}

std::string BoardBuilder::Description() const {
  std::string d;
  for (const Section& s : sections_) d += "\n" + s.Description();
  return d;
}

BoardBuilder::Section& BoardBuilder::Named(const std::string& heading) {
  auto it = std::find_if(sections_.begin(), sections_.end(),
                         [&heading](const Section& s) { return s.heading() == heading; });
  return it != sections_.end() ? *it : sections_.emplace_back(heading);
}

}  // namespace kivo::testing
