// A walk over the raw element structure of a DICOM file before the toolkit parses it: DCMTK's
// parser recurses once per sequence level and overflows the stack on deeply nested files, and it
// trusts declared lengths.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace torvelle {

inline constexpr int kMaxSequenceDepth = 64;

// Checks that every element of the file lies inside the file and its enclosing item, and that
// sequences nest at most kMaxSequenceDepth deep. Empty when fine, else the reason.
QString CheckDicomStructure(const std::uint8_t* data, std::size_t size);

} // namespace torvelle
