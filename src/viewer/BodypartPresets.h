// The display presets of the body parts: the edge values that "Reset" applies.
#pragma once

#include <QString>
#include <utility>

namespace torvelle {

class AppPaths;
class Log;

// (strength, length) from line 2 of LUT/<bodyPart>/defaultwl.ini; (0, 0) without a preset
// file. A line that does not hold two numbers is logged as "MainForm GetEdgeValues"; the
// values converted before the failure are returned, the others are 0.
std::pair<int, int> GetEdgeValues(const AppPaths& paths, const QString& bodyPart, Log& log);

} // namespace torvelle
