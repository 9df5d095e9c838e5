// Which texts each window shows in the chosen language, and the walk that looks them up in order.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <span>
#include <vector>

namespace torvelle {

class LanguageDatabase;
class Log;

// Where a text is stored: tblComponents (its lookup can fail and end a set-up) or tblTitles.
enum class TextSource { Component, Title };

// What a text becomes in the window.
enum class TextTarget {
    Caption,    // text or title of the object; the window's own name sets the window caption
    Tab,        // caption of tab `index` (from 0) of a tab widget
    Column,     // header of column `index` (from 0) of a list
    ComboEntry, // entry `index` (from 0) of a combo box
    ListRow,    // title column of row `index` (from 0) of a list
};

struct TextItem {
    TextSource source;
    const char* key; // the name stored in the language database
    TextTarget target;
    const char* object; // objectName of the component that shows the text
    int index;
};

constexpr TextItem Caption(const char* name) {
    return {TextSource::Component, name, TextTarget::Caption, name, 0};
}
// A caption that shows the text stored for another component.
constexpr TextItem CaptionOf(const char* object, const char* key) {
    return {TextSource::Component, key, TextTarget::Caption, object, 0};
}
constexpr TextItem Title(const char* name) {
    return {TextSource::Title, name, TextTarget::Caption, name, 0};
}
constexpr TextItem TitleOf(const char* object, const char* key) {
    return {TextSource::Title, key, TextTarget::Caption, object, 0};
}
constexpr TextItem TabCaption(const char* tabWidget, int index, const char* key) {
    return {TextSource::Component, key, TextTarget::Tab, tabWidget, index};
}
constexpr TextItem ColumnHeader(const char* list, int column, const char* key,
                                TextSource source = TextSource::Component) {
    return {source, key, TextTarget::Column, list, column};
}
constexpr TextItem ComboEntry(const char* combo, int index, const char* key) {
    return {TextSource::Component, key, TextTarget::ComboEntry, combo, index};
}
constexpr TextItem ListRowTitle(const char* list, int row, const char* key) {
    return {TextSource::Title, key, TextTarget::ListRow, list, row};
}

struct WindowTexts {
    const char* window;
    std::span<const TextItem> items;
};

// The text plans of the workstation's windows, gathered from the modules that own the windows:
// the language database must hold a text in every language for each of their keys.
class WindowTextPlans {
public:
    void add(const char* window, std::span<const TextItem> items) {
        plans_.push_back({window, items});
    }
    std::span<const WindowTexts> all() const { return plans_; }

private:
    std::vector<WindowTexts> plans_;
};

struct TextSetupResult {
    bool opened = true;         // false: the language database could not be opened
    bool finished = true;       // false: a component lookup failed and ended the set-up
    QString failedKey;          // the key whose lookup failed
    QStringList missingObjects; // objects the window does not have (a fault of the window)
};

// Shows text on the window; false when the window has no such object.
using TextSetter = std::function<bool(const TextItem& item, const QString& text)>;

// Looks up each item's text in order and hands it to set. The database must be open. A failing
// component lookup ends the walk there and is logged under location; the items after it keep
// what they show. A missing row gives an empty text. A missing object is logged and skipped.
TextSetupResult ApplyTextPlan(const LanguageDatabase& db, std::span<const TextItem> items,
                              const TextSetter& set, Log& log, const QString& location);

} // namespace torvelle
