// Qt's own texts (the buttons of message boxes and dialogs, the file dialog) in the interface
// language, so that a German or Swedish operator is not asked "Yes" or "No".
#pragma once

#include <QLocale>
#include <QTranslator>
#include <map>

class QCoreApplication;

namespace torvelle {

class LanguageDatabase;

// The standard buttons' texts and the names of the shortcut keys from the language database, in
// place of Qt's English ones.
class StandardButtonTexts : public QTranslator {
public:
    // Reads the texts (the database is opened and closed again); a missing text stays Qt's.
    explicit StandardButtonTexts(LanguageDatabase& language);

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return texts_.empty(); }

private:
    std::map<QByteArray, QString> texts_; // Qt's source text -> ours
};

// Installs, for the life of this object, Qt's catalogue of the interface language where the
// system has one (Debian's qt6-translations-l10n) and, over it, the standard buttons' texts;
// the default locale is the interface language's for as long.
class InterfaceTranslations {
public:
    InterfaceTranslations(LanguageDatabase& language, int languageNumber);
    ~InterfaceTranslations();
    InterfaceTranslations(const InterfaceTranslations&) = delete;
    InterfaceTranslations& operator=(const InterfaceTranslations&) = delete;

private:
    QLocale previousLocale_;
    QTranslator qtCatalogue_;
    StandardButtonTexts buttons_;
};

} // namespace torvelle
