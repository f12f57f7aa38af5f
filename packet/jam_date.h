// Date and time texts of a message header block made from a JAM date (seconds since 1 January
// 1970 00:00, already local time: no zone adjustment is made).
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/platform/clock.h"

namespace kivo {

struct QwkDateTime {
  std::string date;  // MM-DD-YY
  std::string time;  // HH:MM
};

QwkDateTime JamDateText(std::uint32_t seconds);
// The calendar date and time of a JAM date (the weekday and hundredths left at 0).
LocalTime JamDateTime(std::uint32_t seconds);

}  // namespace kivo
