/*
 * Gives the application its dark look in three layers: the Fusion style, a palette with most of
 * the colours, and a short style sheet for the frames and spacing of group boxes and tabs. All
 * three are set on the application object, not on single windows.
 */
#include "app/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace torvelle {

void ApplyTheme(QApplication& app) {
    // A dim room and a bright screen do not mix: dark greys around a black image area.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor window(0x23, 0x27, 0x2e), base(0x17, 0x1a, 0x1f), text(0xdc, 0xe3, 0xea);
    const QColor highlight(0x2f, 0x6f, 0xa8), disabled(0x6b, 0x73, 0x7d);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x1e, 0x22, 0x28));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Button, QColor(0x33, 0x39, 0x42));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Same hue as the highlight, 40 per cent brighter: the blue channel goes from 168 to about
    // 235.
    p.setColor(QPalette::Link, highlight.lighter(140));
    // The calls without a group set the disabled colours too, so these must come after them or the
    // normal text colour would overwrite the grey.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2a, 0x2f, 0x36));
    app.setPalette(p);
    // The group box title is drawn in the 10px top margin; a smaller margin would push it into the
    // frame.
    app.setStyleSheet(QStringLiteral(
        "QGroupBox { font-weight: bold; border: 1px solid #3a414b; border-radius: 4px;"
        "  margin-top: 10px; padding-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: #9fc3e6; }"
        "QTabBar::tab { padding: 6px 12px; }"));
}

} // namespace torvelle
