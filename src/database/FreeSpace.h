// The space available on the file system of the program folder, behind an interface tests set.
#pragma once

#include <QString>
#include <optional>

namespace torvelle {

class FreeSpaceProbe {
public:
    virtual ~FreeSpaceProbe() = default;
    // Bytes available to this user, or nothing when the file system cannot be asked.
    virtual std::optional<qint64> availableBytes() = 0;
};

// statvfs of a folder: f_bavail blocks of f_frsize bytes.
class FileSystemFreeSpace : public FreeSpaceProbe {
public:
    explicit FileSystemFreeSpace(QString folder) : folder_(std::move(folder)) {}
    std::optional<qint64> availableBytes() override;

private:
    QString folder_;
};

// A fixed figure, for tests and for trying the space rule by hand.
class FixedFreeSpace : public FreeSpaceProbe {
public:
    explicit FixedFreeSpace(std::optional<qint64> bytes) : bytes_(bytes) {}
    std::optional<qint64> availableBytes() override { return bytes_; }
    void set(std::optional<qint64> bytes) { bytes_ = bytes; }

private:
    std::optional<qint64> bytes_;
};

// Below this many available bytes the oldest stored file goes, one per import poll.
constexpr qint64 kSpaceRuleThreshold = 100000000;

// True when the probe reports less than the threshold; an unanswered probe is not short.
bool SpaceIsShort(FreeSpaceProbe& probe);

} // namespace torvelle
