// The display presets of the body parts: what choosing one applies to the shown image, and how a
// body part written any way (an image's code "ABDOMEN", the list's "Abdomen" or "Buk", a folder
// "abdomen") finds them.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace torvelle {

class AppPaths;
class Log;

// The position in names of a body part, however its letters are cased: an image's Body Part
// Examined (the code "ABDOMEN" for "Abdomen", "H_FTE" for "Hüfte") finds the list's entry. -1
// when the list has none.
int FindBodypart(const QStringList& names, const QString& bodyPart);

// The same for entries that each go by several names (the folder's and the entry's name in every
// interface language): the first entry one of whose names matches, -1 when none does.
int FindBodypart(const std::vector<QStringList>& entries, const QString& bodyPart);

// The folder LUT/<bodyPart>, found whatever the case of its letters (presets copied from a
// system whose file names ignore case); empty when there is none or the name would leave LUT.
QString BodypartFolder(const AppPaths& paths, const QString& bodyPart);

// (strength, length) from line 2 of the body part's defaultwl.ini (folder and file found
// whatever their case); (0, 0) without a preset file. A line that does not hold two numbers is
// logged as "MainForm GetEdgeValues"; the values converted before the failure are returned, the
// others are 0.
std::pair<int, int> GetEdgeValues(const AppPaths& paths, const QString& bodyPart, Log& log);

// A body part's whole preset file: window (width 0: the preset leaves the window), edge
// enhancement, rotation (quarter turns anticlockwise) and mirroring.
struct BodypartPreset {
    int windowWidth = 0;
    int windowLevel = 0;
    int edgeStrength = 0;
    int edgeLength = 0;
    int rotationState = 0;
    int flipState = 0;
};

// The preset of a body part; nothing without a preset file. A file that cannot be read, or a
// line of it that does not hold its numbers, is logged as "MainForm ReadBodypartPreset" and
// gives nothing, so that no half-read preset changes an image.
std::optional<BodypartPreset> ReadBodypartPreset(const AppPaths& paths, const QString& bodyPart,
                                                 Log& log);

} // namespace torvelle
