// The widget application object that tests with windows need, created once per test program.
#pragma once

#include <QApplication>

namespace torvelle::test {

inline void EnsureWidgetApplication() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

} // namespace torvelle::test
