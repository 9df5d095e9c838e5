// Qt's standard button texts from the text table, and Qt's catalogue of the interface language.
#include "app/InterfaceTranslations.h"

#include "core/Texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace torvelle {

namespace {

// Qt asks for these in the context "QPlatformTheme"; each has its row in the text table.
struct ButtonText {
    const char* qtSource;
    const char* key;
};
constexpr ButtonText kButtonTexts[] = {
    {"OK", "StandardButton.OK"},       {"Open", "StandardButton.Open"},
    {"Save", "StandardButton.Save"},   {"&Yes", "StandardButton.Yes"},
    {"&No", "StandardButton.No"},      {"Abort", "StandardButton.Abort"},
    {"Retry", "StandardButton.Retry"}, {"Ignore", "StandardButton.Ignore"},
    {"Close", "StandardButton.Close"}, {"Cancel", "StandardButton.Cancel"},
    {"Apply", "StandardButton.Apply"}, {"Help", "StandardButton.Help"},
};

} // namespace

StandardButtonTexts::StandardButtonTexts(LanguageDatabase& language) {
    if (!language.OpenLanguageDatabase())
        return;
    for (const ButtonText& button : kButtonTexts) {
        const QString text = language.GetTitleText(QLatin1String(button.key));
        if (!text.isEmpty())
            texts_[QByteArray(button.qtSource)] = text;
    }
    language.CloseLanguageDatabase();
}

QString StandardButtonTexts::translate(const char* context, const char* sourceText,
                                       const char* disambiguation, int n) const {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (!context || !sourceText || qstrcmp(context, "QPlatformTheme") != 0)
        return {};
    const auto it = texts_.find(QByteArray(sourceText));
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
}

InterfaceTranslations::~InterfaceTranslations() {
    QCoreApplication::removeTranslator(&buttons_);
    QCoreApplication::removeTranslator(&qtCatalogue_);
}

} // namespace torvelle
