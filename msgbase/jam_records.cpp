/*
 * Converts the fixed-size records of a JAM base between raw bytes and structs, with a decoder and
 * an encoder for each record type. The functions take a bare pointer and no length, so the caller
 * must supply at least the record's full size. Values pass through without being judged:
 * signatures are copied rather than compared, and reserved bytes travel along, so a record that is
 * decoded, changed in one field and encoded again keeps the rest of its contents.
 */
#include "msgbase/jam_records.h"

#include <algorithm>

#include "toolkit/bytes.h"

namespace kivo {

void DecodeJamBaseHeader(const std::uint8_t* p, JamBaseHeader& h) {
  using namespace jam_base_layout;
  std::copy(p + kSignature, p + kSignature + 4, h.signature.begin());
  h.dateCreated = GetU32(p, kDateCreated);
  h.modCounter = GetU32(p, kModCounter);
  h.activeMessages = GetU32(p, kActiveMessages);
  h.passwordCrc = GetU32(p, kPasswordCrc);
  h.baseNumber = GetU32(p, kBaseNumber);
  // Copies bytes 24 to 1023, which fill the 1000-element array exactly; a smaller array would be
  // overrun.
  std::copy(p + kReserved, p + kJamBaseHeaderSize, h.reserved.begin());
}

void EncodeJamBaseHeader(const JamBaseHeader& h, std::uint8_t* p) {
  using namespace jam_base_layout;
  std::copy(h.signature.begin(), h.signature.end(), p + kSignature);
  PutU32(p, kDateCreated, h.dateCreated);
  PutU32(p, kModCounter, h.modCounter);
  PutU32(p, kActiveMessages, h.activeMessages);
  PutU32(p, kPasswordCrc, h.passwordCrc);
  PutU32(p, kBaseNumber, h.baseNumber);
  std::copy(h.reserved.begin(), h.reserved.end(), p + kReserved);
}

// Reads the 76 fixed bytes only. The subfields start at p + 76, and subfieldLength tells the
// caller how many bytes they take.
void DecodeJamMessageHeader(const std::uint8_t* p, JamMessageHeader& h) {
  using namespace jam_header_layout;
  std::copy(p + kSignature, p + kSignature + 4, h.signature.begin());
  h.revision = GetU16(p, kRevision);
  h.reservedWord = GetU16(p, kReserved);
  h.subfieldLength = GetU32(p, kSubfieldLength);
  h.timesRead = GetU32(p, kTimesRead);
  h.msgIdCrc = GetU32(p, kMsgIdCrc);
  h.replyCrc = GetU32(p, kReplyCrc);
  h.replyTo = GetU32(p, kReplyTo);
  h.firstReply = GetU32(p, kFirstReply);
  h.nextReply = GetU32(p, kNextReply);
  h.dateWritten = GetU32(p, kDateWritten);
  h.dateReceived = GetU32(p, kDateReceived);
  h.dateProcessed = GetU32(p, kDateProcessed);
  h.messageNumber = GetU32(p, kMessageNumber);
  h.attribute = GetU32(p, kAttribute);
  h.attribute2 = GetU32(p, kAttribute2);
  h.textOffset = GetU32(p, kTextOffset);
  h.textLength = GetU32(p, kTextLength);
  h.passwordCrc = GetU32(p, kPasswordCrc);
  h.cost = GetU32(p, kCost);
}

void EncodeJamMessageHeader(const JamMessageHeader& h, std::uint8_t* p) {
  using namespace jam_header_layout;
  std::copy(h.signature.begin(), h.signature.end(), p + kSignature);
  PutU16(p, kRevision, h.revision);
  // The reserved word is written from the struct, so a header built from scratch stores its
  // default of 0 here.
  PutU16(p, kReserved, h.reservedWord);
  PutU32(p, kSubfieldLength, h.subfieldLength);
  PutU32(p, kTimesRead, h.timesRead);
  PutU32(p, kMsgIdCrc, h.msgIdCrc);
  PutU32(p, kReplyCrc, h.replyCrc);
  PutU32(p, kReplyTo, h.replyTo);
  PutU32(p, kFirstReply, h.firstReply);
  PutU32(p, kNextReply, h.nextReply);
  PutU32(p, kDateWritten, h.dateWritten);
  PutU32(p, kDateReceived, h.dateReceived);
  PutU32(p, kDateProcessed, h.dateProcessed);
  PutU32(p, kMessageNumber, h.messageNumber);
  PutU32(p, kAttribute, h.attribute);
  PutU32(p, kAttribute2, h.attribute2);
  PutU32(p, kTextOffset, h.textOffset);
  PutU32(p, kTextLength, h.textLength);
  PutU32(p, kPasswordCrc, h.passwordCrc);
  PutU32(p, kCost, h.cost);
}

JamIndexRecord DecodeJamIndex(const std::uint8_t* p) {
  // The braces fill the struct by member order, so reordering JamIndexRecord would silently swap
  // checksum and offset.
  return {GetU32(p, 0), GetU32(p, 4)};
}

void EncodeJamIndex(const JamIndexRecord& r, std::uint8_t* p) {
  PutU32(p, 0, r.receiverCrc);
  PutU32(p, 4, r.headerOffset);
}

JamLastRead DecodeJamLastRead(const std::uint8_t* p) {
  // Depends on member order too: nameCrc, userId, lastRead, highestRead.
  return {GetU32(p, 0), GetU32(p, 4), GetU32(p, 8), GetU32(p, 12)};
}

void EncodeJamLastRead(const JamLastRead& r, std::uint8_t* p) {
  PutU32(p, 0, r.nameCrc);
  PutU32(p, 4, r.userId);
  PutU32(p, 8, r.lastRead);
  PutU32(p, 12, r.highestRead);
}

}  // namespace kivo
