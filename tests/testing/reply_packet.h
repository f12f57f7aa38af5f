// Reply packets for tests: the BBSID.MSG file of a QWK reply packet built from a list of
// replies, in the block layout that offline readers write.
#pragma once

#include <string>
#include <vector>

namespace kivo::testing {

struct TestReply {
  int conference = 1;
  std::string to = "All";
  std::string from = "John Caller";
  std::string subject = "Hello";
  // Lines separated by "\n", which become the QWK line end 0xE3.
  std::string text;
  char status = ' ';
  std::string date = "12-20-26";
  std::string time = "10:00";
  int reference = 0;
  // The block count field as written (6 characters); empty: the true count.
  std::string blockCountField;
  // The conference field as written (7 characters); empty: the number left-justified.
  std::string conferenceField;
};

// One reply: its header block and its text blocks (blank-padded).
std::string ReplyBlocks(const TestReply& reply);

// The whole .MSG: the tag block (tag and blanks), then every reply.
std::string ReplyMessageFile(const std::string& tag, const std::vector<TestReply>& replies);

}  // namespace kivo::testing
