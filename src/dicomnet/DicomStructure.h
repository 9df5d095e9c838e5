// A walk over the raw element structure of a DICOM file before the toolkit parses it: DCMTK's
// parser recurses once per sequence level and overflows the stack on deeply nested files, it
// trusts declared lengths, and it inserts every element into a sorted list, so elements out of
// order cost it time by the square of their number (200,000 took minutes).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace torvelle {

inline constexpr int kMaxSequenceDepth = 64;
// Far more than the largest report or structure set holds, far less than would take the
// toolkit seconds or hundreds of megabytes to hold.
inline constexpr int kMaxElements = 1000000;

// Checks that every element of the file lies inside the file and its enclosing item, that the
// elements of every data set and item come in ascending tag order, each tag once, that the file
// holds at most kMaxElements elements and that sequences nest at most kMaxSequenceDepth deep.
// Empty when fine, else the reason.
QString CheckDicomStructure(const std::uint8_t* data, std::size_t size);

} // namespace torvelle
