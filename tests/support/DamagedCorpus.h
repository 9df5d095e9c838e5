// A seeded corpus of damaged files of every kind the workstation takes in, made at test time:
// the same seed gives the same files. Written with plain names for the readers' tests and the
// fuzz seeds, or as a bad day drops them into the watched folder, under hostile names, for the
// hot folder's tests and its benchmark.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace torvelle::corpus {

// Which reader a file is meant for; its extension says the same to the hot folder.
enum class Reader {
    Dicom,    // .dcm
    Picture,  // .jpg, .tif, .bmp
    Movie,    // .mpg, .mp4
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

inline constexpr std::uint32_t kDropCorpusSeed = 20261218;

struct DamagedDrop {
    QByteArray name;  // the file name's bytes (not every one is UTF-8)
    QString damage;   // what was done, for messages
    bool raw = false; // a raw frame: it goes to RAW/failed, the others to scans/failed
};

// Writes count files of the corpus into folder (created when missing) under the names careless
// or hostile senders give, with the extensions in any case the watched folder takes, and lists
// them. Every kind of damage comes before any comes again, so a few dozen drops hold them all.
// None holds an image: each fails for a reason of the file itself, and quickly. The folder does
// not take bitmaps and waits for an empty file to be written, so those are left out.
std::vector<DamagedDrop> WriteDamagedDrops(const QString& folder, int count,
                                           std::uint32_t seed = kDropCorpusSeed);

// count good pictures, each a different small JPEG, named good_<n>.jpg; their paths.
QStringList WriteGoodDrops(const QString& folder, int count);

} // namespace torvelle::corpus
