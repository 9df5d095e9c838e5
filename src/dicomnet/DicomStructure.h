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
// More than the largest report or multi-frame header holds; the toolkit takes about two seconds
// and 200 MB to parse this many even in order (200,000 took 0.8 s and 84 MB).
inline constexpr int kMaxElements = 500000;

// Checks that every element of the file lies inside the file and its enclosing item, that the
// elements of every data set and item come in ascending tag order, each tag once, that the file
// holds at most kMaxElements elements and that sequences nest at most kMaxSequenceDepth deep.
// A deflated data set is checked as it inflates. Empty when fine, else the reason.
QString CheckDicomStructure(const std::uint8_t* data, std::size_t size);

// What the walk found out about a file whose file meta information declares an explicit VR
// syntax (or none) while its data set is written in implicit VR, as some writers do.
struct DicomStructureFacts {
    bool implicitDespiteHeader = false;
    std::size_t datasetOffset = 0; // where the data set begins
};
// The same check; facts tells of such a file, which passes when its data set is sound as
// implicit VR.
QString CheckDicomStructure(const std::uint8_t* data, std::size_t size, DicomStructureFacts& facts);

} // namespace torvelle
