// The splash window shown for two seconds while the workstation starts.
#pragma once

#include <QWidget>

namespace torvelle {

class AppPaths;
struct ProgramInfo;

class SplashForm : public QWidget {
    Q_OBJECT
public:
    SplashForm(const ProgramInfo& program, const AppPaths& paths, QWidget* parent = nullptr);
};

} // namespace torvelle
