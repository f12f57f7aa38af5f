// An mkboard description put together section by section, so that a test names only what its
// board needs: the board, the door's configuration, the areas, the messages and the caller.
// SampleBoardTest::WriteBoard writes the board it describes (tools/mkboard/README.md has every
// section and key).
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

namespace kivo::testing {

class BoardBuilder {
 public:
  // One section: its heading without the brackets ("door", "area 3", "message"), its
  // "key = value" lines and the "| text" lines of a message.
  class Section {
   public:
    explicit Section(std::string heading) : heading_(std::move(heading)) {}
    // Sets the key's value: the key's first line gets it, or a line is added.
    Section& Set(const std::string& key, const std::string& value);
    // Another line of a key that may be given more than once (select, kludge, address).
    Section& Add(const std::string& key, const std::string& value);
    // Takes out every line of the key.
    Section& Remove(const std::string& key);
    // Sets each "key = value" line of the text (lines end in "\n"), as Set does.
    Section& Lines(const std::string& keyValueLines);
    // Lines of the message text, one "| " line each.
    Section& Text(const std::vector<std::string>& lines);
    const std::string& heading() const { return heading_; }
    std::string Description() const;

   private:
    std::string heading_;
    std::vector<std::pair<std::string, std::string>> lines_;
    std::vector<std::string> text_;
  };

  Section& Board() { return Named("board"); }
  Section& Door() { return Named("door"); }
  // The caller for whom the drop files are written; a local call unless Remote is called.
  Section& Caller() { return Named("caller"); }
  // A remote call at the connect rate.
  BoardBuilder& Remote(int baud = 38400);
  BoardBuilder& Local();
  // [area n], made on first use.
  Section& Area(int n) { return Named("area " + std::to_string(n)); }
  // An area of the Hudson base (board n), readable (and writable, unless write is 0) for the
  // security level given.
  Section& HudsonArea(int n, const std::string& name, int read = 10, int write = 10);
  // An area kept in the JAM base `jam` (a name under the board directory, JAM\LINUX); type
  // local, echomail or netmail.
  Section& JamArea(int n, const std::string& name, const std::string& jam,
                   const std::string& type = "local", int read = 10, int write = 10);
  // A new [message] of the area, after those added before it.
  Section& Message(int area, const std::string& from, const std::string& to,
                   const std::string& subject, const std::vector<std::string>& text);
  // A new [user] record of USERS.DAT after the caller's.
  Section& User(const std::string& name);

  // The description as mkboard reads it, the sections in the order they were first used.
  std::string Description() const;

 private:
  Section& Named(const std::string& heading);

  std::list<Section> sections_;  // a Section& stays valid while more are added
};

}  // namespace kivo::testing
