// The dark look of the examination-room workstation.
#pragma once

class QApplication;

namespace torvelle {
void ApplyTheme(QApplication& app);
}
