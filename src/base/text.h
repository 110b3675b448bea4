// Small text helpers shared by every layer.
#pragma once

#include <string>

namespace qk {

// Letters a to z to A to Z, nothing else changed.
std::string UpperCase(std::string text);

// The same text, letters a to z taken as A to Z.
bool SameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace qk
