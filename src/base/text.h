// Small text helpers shared by every layer.
#pragma once

#include <string>

namespace qk {

// Letters a to z to A to Z, nothing else changed.
std::string UpperCase(std::string text);

// The same text, letters a to z taken as A to Z.
bool SameIgnoringCase(const std::string& a, const std::string& b);

// Bytes as two hexadecimal digits each (capitals), and back; false for a
// text that is not such digits.
std::string HexText(const std::string& bytes);
bool ReadHexText(const std::string& hex, std::string* bytes);

}  // namespace qk
