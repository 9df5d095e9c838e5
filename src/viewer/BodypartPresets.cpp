#include "viewer/BodypartPresets.h"

#include "core/AppPaths.h"
#include "core/Log.h"
#include "dicomnet/PatientAttributes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace torvelle {

namespace {

// The entry of dir named name whatever its case: the one spelt so when it exists, else the
// first in name order; empty when there is none.
QString EntryIgnoringCase(const QString& dir, const QString& name, QDir::Filters filter) {
    // Tried first because a case-sensitive disk can hold both "Abdomen" and "abdomen". This test
    // does not look at the filter.
    const QString exact = QDir(dir).filePath(name);
    if (QFileInfo(exact).exists())
        return exact;
    for (const QString& entry : QDir(dir).entryList(filter | QDir::NoDotAndDotDot, QDir::Name))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(dir).filePath(entry);
    return {};
}

} // namespace

// Two passes, so that a plain match anywhere in the list wins over a match by code that stands
// earlier.
int FindBodypart(const QStringList& names, const QString& bodyPart) {
    const QString wanted = bodyPart.trimmed();
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    // The code an image was given for the name: capitals, other characters as "_".
    const QString code = BodyPartCode(wanted);
    // Different names can share one code, as other characters become "_"; the first in the list is
    // taken then.
    for (int i = 0; i < names.size(); ++i)
        if (BodyPartCode(names[i]) == code)
            return i;
    return -1;
}

// Each entry goes through both passes before the next is tried, so a match by code in entry 0
// beats a plain match in entry 1.
int FindBodypart(const std::vector<QStringList>& entries, const QString& bodyPart) {
    for (int i = 0; i < int(entries.size()); ++i)
        if (FindBodypart(entries[std::size_t(i)], bodyPart) >= 0)
            return i;
    return -1;
}

QString BodypartFolder(const AppPaths& paths, const QString& bodyPart) {
    // A body part is a folder name; one that would leave LUT/ has no preset.
    if (bodyPart.isEmpty() || bodyPart.contains(QLatin1Char('/')) ||
        bodyPart == QLatin1String("..") || bodyPart == QLatin1String("."))
        return {};
    const QString folder = EntryIgnoringCase(paths.lut(), bodyPart, QDir::Dirs);
    // Drops a plain file that has the body part's name, and the empty path of a search without a
    // match.
    return QFileInfo(folder).isDir() ? folder : QString();
}

std::pair<int, int> GetEdgeValues(const AppPaths& paths, const QString& bodyPart, Log& log) {
    const QString location = QStringLiteral("MainForm GetEdgeValues");
    const QString folder = BodypartFolder(paths, bodyPart);
    if (folder.isEmpty())
        return {0, 0};
    const QString path = EntryIgnoringCase(folder, QStringLiteral("defaultwl.ini"), QDir::Files);
    if (path.isEmpty())
        return {0, 0};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log.LogError(-1, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()),
                     location);
        return {0, 0};
    }
    file.readLine(4096);
    const QString line = QString::fromLatin1(file.readLine(4096)).trimmed();
    const QStringList pieces = line.split(QLatin1Char('|'));
    int values[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        bool ok = false;
        // A missing piece leaves ok false and so counts as a failed number: "30|x" and "30" both
        // give (30, 0), and "x|7" gives (0, 0) because the loop stops at the first failure.
        const int v = k < pieces.size() ? pieces[k].trimmed().toInt(&ok) : 0;
        if (!ok) {
            log.LogError(-1, QStringLiteral("Line 2 of %1 holds no two numbers").arg(path),
                         location);
            break;
        }
        values[k] = v;
    }
    return {values[0], values[1]};
}

std::optional<BodypartPreset> ReadBodypartPreset(const AppPaths& paths, const QString& bodyPart,
                                                 Log& log) {
    const QString location = QStringLiteral("MainForm ReadBodypartPreset");
    const QString folder = BodypartFolder(paths, bodyPart);
    const QString path =
        folder.isEmpty() ? QString()
                         : EntryIgnoringCase(folder, QStringLiteral("defaultwl.ini"), QDir::Files);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log.LogError(-1, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()),
                     location);
        return std::nullopt;
    }
    // Lines 1 to 4: width | level, strength | length, rotation, flip.
    const int counts[] = {2, 2, 1, 1};
    std::vector<int> values;
    for (int line = 0; line < 4; ++line) {
        const QStringList pieces =
            QString::fromLatin1(file.readLine(4096)).trimmed().split(QLatin1Char('|'));
        // The count must match exactly. A file that ends early fails too: an empty line splits
        // into one empty piece, which is no number.
        bool ok = pieces.size() == counts[line];
        for (int k = 0; ok && k < counts[line]; ++k)
            values.push_back(pieces[k].trimmed().toInt(&ok));
        if (!ok) {
            log.LogError(
                -1, QStringLiteral("Line %1 of %2 holds no preset values").arg(line + 1).arg(path),
                location);
            return std::nullopt;
        }
    }
    // Holds six values here, 2 + 2 + 1 + 1, in the order of the struct's fields.
    BodypartPreset preset{values[0], values[1], values[2], values[3], values[4], values[5]};
    // Brings any number into 0 to 3, negative ones included, where % alone would keep the sign: -1
    // gives 3 and 6 gives 2.
    preset.rotationState = ((preset.rotationState % 4) + 4) % 4;
    preset.flipState = ((preset.flipState % 4) + 4) % 4;
    return preset;
}

} // namespace torvelle
