// Small text steps the scans share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// Upper-cases A-Z of text in place into out (reusing its storage), cut to max characters.
void UpperCaseInto(std::string_view text, std::size_t max, std::string& out);

}  // namespace kivo
