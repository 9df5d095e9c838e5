// The display presets of the body parts: the edge values that "Reset" applies, and how a body part
// written any way (an image's code "ABDOMEN", the list's "Abdomen", a folder "abdomen") finds them.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>

namespace torvelle {

class AppPaths;
class Log;

// The position in names of a body part, however its letters are cased: an image's Body Part
// Examined (the code "ABDOMEN" for "Abdomen", "H_FTE" for "Hüfte") finds the list's entry. -1
// when the list has none.
int FindBodypart(const QStringList& names, const QString& bodyPart);

// The folder LUT/<bodyPart>, found whatever the case of its letters (presets copied from a
// system whose file names ignore case); empty when there is none or the name would leave LUT.
QString BodypartFolder(const AppPaths& paths, const QString& bodyPart);

// (strength, length) from line 2 of the body part's defaultwl.ini (folder and file found
// whatever their case); (0, 0) without a preset file. A line that does not hold two numbers is
// logged as "MainForm GetEdgeValues"; the values converted before the failure are returned, the
// others are 0.
std::pair<int, int> GetEdgeValues(const AppPaths& paths, const QString& bodyPart, Log& log);

} // namespace torvelle
