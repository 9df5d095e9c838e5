// Interface texts in German, English and Swedish from the language database GUI/guilang.dat.
#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <map>
#include <span>

namespace torvelle {

class Log;

// "Deutsch" for 0, "Svenska" for 2, "English" for every other number.
QString GetLanguageColumn(int language);

// The language database: tables tblComponents and tblTitles (ComponentName -> text) and
// tblMessages (ID -> text), one value column per language. Opened only around a window's text
// set-up; every value is bound, never spliced into a statement.
class LanguageDatabase {
public:
    LanguageDatabase(QString path, int language, Log& log);
    ~LanguageDatabase();
    LanguageDatabase(const LanguageDatabase&) = delete;
    LanguageDatabase& operator=(const LanguageDatabase&) = delete;

    // Opens the database if it is closed; false (logged once per run) when it cannot be read.
    bool OpenLanguageDatabase();
    void CloseLanguageDatabase();
    bool isOpen() const;

    // The component's caption. ok is false when the lookup failed (database closed, NULL value),
    // which ends a window's text set-up; a name without a row gives an empty text with ok true.
    QString GetComponentText(const QString& componentName, bool* ok = nullptr) const;
    // A title; every failure gives an empty text.
    QString GetTitleText(const QString& componentName) const;
    // A message with ";;;" turned into line breaks; every failure gives an empty text.
    QString GetMessageText(int number) const;

    // Why the last failed lookup failed, for the error log.
    const QString& lastError() const { return lastError_; }
    const QString& languageColumn() const { return column_; }
    const QString& path() const { return path_; }

private:
    QString lookup(const char* table, const QString& keyColumn, const QVariant& key,
                   bool* ok) const;

    QString path_;
    QString column_;
    QString connectionName_;
    Log& log_;
    bool failureLogged_ = false;
    mutable QString lastError_;
};

// Message n is element n - 1. Filled once at start-up, never changed during the run.
class MessageTable {
public:
    static constexpr int kMessageCount = 45;
    MessageTable() : messages_(kMessageCount) {}
    // Empty for a number outside the table.
    QString message(int number) const;
    void set(int number, const QString& text);
    int size() const { return int(messages_.size()); }

private:
    QStringList messages_;
};

// A duration as the operator reads it on a clock: minutes and seconds, "1:05", "60:00".
QString MinutesSecondsText(qint64 seconds);

// Message texts store a line break as ";;;"; this turns each into CR LF.
QString ExpandMessageLineBreaks(QString text);

// The English messages of the text table the language database is built from, compiled in.
MessageTable BuiltinEnglishMessages();

// Opens the database, reads messages 1 to kMessageCount, closes it. When the database cannot be
// opened (the failure is logged once) the built-in English messages stand in, so that a message
// box still tells the operator what happened; a number without a row stays empty.
MessageTable LoadMessages(LanguageDatabase& db);

// A title text of the language database and the built-in English text that stands in for it.
struct TitleText {
    const char* key;
    QString* text; // holds the built-in text; replaced by the stored one when there is one
};
// Reads each title into its text, opening the database for it when it is closed (and closing it
// again). A missing database or row keeps the built-in text, so a window or status line never
// shows an empty text.
void LoadTitleTexts(LanguageDatabase& db, std::span<const TitleText> titles);
void LoadTitleTexts(LanguageDatabase& db, std::initializer_list<TitleText> titles);

// Title texts looked up by their key, each with the built-in English text that stands in where
// the database has none. Loaded once, then passed by value to where the texts are used.
class TitleTextTable {
public:
    TitleTextTable() = default;
    explicit TitleTextTable(std::map<QString, QString> builtIn) : texts_(std::move(builtIn)) {}
    // Replaces each text by the database's where it has one, as LoadTitleTexts does.
    void load(LanguageDatabase& db);
    // Empty for a key the table does not hold.
    QString text(const QString& key) const;

private:
    std::map<QString, QString> texts_;
};

} // namespace torvelle
