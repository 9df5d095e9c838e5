// Qt's standard button texts from the text table, and Qt's catalogue of the interface language.
#include "app/InterfaceTranslations.h"

#include "core/Texts.h"
#include "database/DateText.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace torvelle {

namespace {

// Qt asks for the buttons in the context "QPlatformTheme" and for the keys of the menus'
// shortcuts in "QShortcut"; each has its row in the text table.
struct ButtonText {
    const char* context;
    const char* qtSource;
    const char* key;
};
constexpr const char* kButtons = "QPlatformTheme";
constexpr const char* kKeys = "QShortcut";
constexpr ButtonText kButtonTexts[] = {
    {kButtons, "OK", "StandardButton.OK"},
    {kButtons, "Open", "StandardButton.Open"},
    {kButtons, "Save", "StandardButton.Save"},
    {kButtons, "&Yes", "StandardButton.Yes"},
    {kButtons, "&No", "StandardButton.No"},
    {kButtons, "Abort", "StandardButton.Abort"},
    {kButtons, "Retry", "StandardButton.Retry"},
    {kButtons, "Ignore", "StandardButton.Ignore"},
    {kButtons, "Close", "StandardButton.Close"},
    {kButtons, "Cancel", "StandardButton.Cancel"},
    {kButtons, "Apply", "StandardButton.Apply"},
    {kButtons, "Help", "StandardButton.Help"},
    {kKeys, "Shift", "Shortcut.Shift"},
    {kKeys, "Ctrl", "Shortcut.Ctrl"},
    {kKeys, "Alt", "Shortcut.Alt"},
    {kKeys, "Del", "Shortcut.Del"},
    {kKeys, "Space", "Shortcut.Space"},
};

} // namespace

StandardButtonTexts::StandardButtonTexts(LanguageDatabase& language) {
    if (!language.OpenLanguageDatabase())
        return;
    for (const ButtonText& button : kButtonTexts) {
        const QString text = language.GetTitleText(QLatin1String(button.key));
        if (!text.isEmpty())
            texts_[QByteArray(button.context) + '\n' + button.qtSource] = text;
    }
    language.CloseLanguageDatabase();
}

QString StandardButtonTexts::translate(const char* context, const char* sourceText,
                                       const char* disambiguation, int n) const {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (!context || !sourceText)
        return {};
    const auto it = texts_.find(QByteArray(context) + '\n' + sourceText);
    return it == texts_.end() ? QString() : it->second;
}

InterfaceTranslations::InterfaceTranslations(LanguageDatabase& language, int languageNumber)
    : buttons_(language) {
    const char* code = languageNumber == 0 ? "de" : languageNumber == 2 ? "sv" : nullptr;
    if (code && qtCatalogue_.load(QStringLiteral("qt_") + QLatin1String(code),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtCatalogue_);
    // Installed last, asked first.
    QCoreApplication::installTranslator(&buttons_);
    // Month names and date forms of Qt's own windows (the file dialog's dates) follow the
    // interface language, not the machine's.
    QLocale::setDefault(InterfaceLocale(languageNumber));
}

InterfaceTranslations::~InterfaceTranslations() {
    QLocale::setDefault(previousLocale_);
    QCoreApplication::removeTranslator(&buttons_);
    QCoreApplication::removeTranslator(&qtCatalogue_);
}

} // namespace torvelle
