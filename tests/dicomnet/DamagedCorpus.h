// A seeded corpus of damaged files of every kind the workstation takes in, made at test time:
// the same seed gives the same files. For the readers' tests and the hot folder's.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace torvelle::corpus {

// Which reader a file is meant for; its extension says the same to the hot folder.
enum class Reader {
    Dicom,    // .dcm
    Picture,  // .jpg, .tif, .bmp
    Movie,    // .mpg
    RawFrame, // .raw, a flat-panel frame of the wrong size
};

struct DamagedFile {
    QString path; // in the folder given
    Reader reader;
    QString damage; // what was done to it, for messages
};

inline constexpr std::uint32_t kDefaultSeed = 20240611;

// Writes a few hundred damaged files into folder (created if missing) and lists them. Every one
// must give no image: a reader refuses it with a lasting reason, never crashes, never hangs.
// Sets up the DICOM libraries itself (the DICOM bases need the codecs).
std::vector<DamagedFile> WriteDamagedCorpus(const QString& folder,
                                            std::uint32_t seed = kDefaultSeed);

} // namespace torvelle::corpus
