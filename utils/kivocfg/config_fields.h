// The named fields of a KIVO.CFG record, in record order, as the configuration tool shows and
// sets them: every field by its name, arrays as name[i] (packCommands[1]..[3],
// bulletinFiles[1]..[20], packetCapBySpeed[0]..[7], akas[0]..[9]). Reserved bytes have no name.
//
// Values are read from and written to the record's bytes directly, so that setting one field
// leaves every other byte of the record as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::cfgtool {

enum class Kind {
  Number8,   // unsigned 8-bit
  Number16,  // unsigned 16-bit
  Number32,  // unsigned 32-bit
  Flag,      // on / off
  Letter,    // one character
  Text,      // Text[size]
  Packet,    // Text[size] holding a packet identifier: 1 to 8 letters, digits, - and _
  Address,   // zone:net/node.point, four 16-bit numbers
};

struct Field {
  std::string name;
  std::size_t offset;
  Kind kind;
  std::size_t size = 0;  // capacity of a Text
};

// Every named field in record order.
const std::vector<Field>& Fields();
const Field* FindField(std::string_view name);

// The names of Fields() for the help text, an array once as name[first..last], in lines of at
// most width characters that start with two blanks.
std::string FieldNameList(std::size_t width);

// The value as shown: numbers in decimal, flags on/off, a character as itself, a text as it
// stands, an address as zone:net/node.point.
std::string FormatField(const Field& field, const std::uint8_t* record);

// Puts value into the record; an error message (without the field name) when the value does
// not fit, and then the record is untouched.
std::optional<std::string> SetField(const Field& field, std::string_view value,
                                    std::uint8_t* record);

}  // namespace kivo::cfgtool
