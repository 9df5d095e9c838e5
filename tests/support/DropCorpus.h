// A seeded corpus of damaged files as a bad day drops them into the watched folder: every kind
// the folder takes (pictures, movies, DICOM files, raw frames), damaged in the ways files get
// damaged, under hostile names. Made at test time; the same seed makes the same files.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace torvelle::corpus {

inline constexpr std::uint32_t kDropCorpusSeed = 20261218;

struct DamagedDrop {
    QByteArray name;  // the file name's bytes (not every one is UTF-8)
    QString damage;   // what was done, for messages
    bool raw = false; // a raw frame: it goes to RAW/failed, the others to scans/failed
};

// Writes count damaged files into folder (created when missing) and lists them. None holds an
// image: each fails for a reason of the file itself, and quickly.
std::vector<DamagedDrop> WriteDamagedDrops(const QString& folder, int count,
                                           std::uint32_t seed = kDropCorpusSeed);

// count good pictures, each a different small JPEG, named good_<n>.jpg; their paths.
QStringList WriteGoodDrops(const QString& folder, int count);

} // namespace torvelle::corpus
