// New DICOM UIDs: "2.25." and a random 128-bit UUID in decimal, or under an organisation root.
#pragma once

#include <QString>

namespace torvelle {

class UidGenerator {
public:
    // root empty: "2.25." UIDs. Otherwise root + "." + a number made of the time and a random
    // part, cut to the 64 characters a UID may have.
    explicit UidGenerator(QString root = {}) : root_(std::move(root)) {}
    QString newUid() const;

private:
    QString root_;
};

} // namespace torvelle
