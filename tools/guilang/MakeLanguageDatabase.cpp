// Reads the text table (kind, name, Deutsch, English, Svenska; tab-separated UTF-8) and writes
// the language database GUI/guilang.dat or the compiled-in English messages.
//
//   torvelle_guilang --database <table.tsv> <guilang.dat>
//   torvelle_guilang --messages <table.tsv> <BuiltinMessages.cpp>
//
// Any fault in the table (a wrong number of cells, an empty cell, an unknown kind, a name given
// twice, a message number missing or out of range) stops the build with the line at fault, so a
// forgotten translation never reaches a clinic. Nothing is written then.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>
#include <QVariant>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// The messages the program shows are numbered 1 to this; every one must have a row.
constexpr int kMessageCount = 45;

// The order of texts is a contract: ReadTable fills it from cells 3 to 5, InsertRows binds it to
// the value columns in the same order, and WriteMessages takes index 1 as English.
struct Row {
    QString kind;
    QString name;
    QString texts[3]; // Deutsch, English, Svenska
};

// Components and titles keep the order of the text table. Messages are keyed by number, so both
// writers walk them in ascending order wherever their rows stood.
struct Table {
    std::vector<Row> components;
    std::vector<Row> titles;
    std::map<int, Row> messages;
};

// The text goes in as an argument, not as the format, so a percent sign in a table cell or a path
// is printed as it stands.
void Fail(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Faults in rows do not stop the loop: each is reported and the reading goes on, so one run can
// list several. After a false return the table may be partly filled and must not be written out.
bool ReadTable(const QString& path, Table& table) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()));
        return false;
    }
    QString content = QString::fromUtf8(file.readAll());
    // Spreadsheet programs like to start a UTF-8 file with a byte order mark.
    if (content.startsWith(QChar(0xfeff)))
        content.remove(0, 1);
    // A newline at the end of the file yields one last empty piece, which the blank line test
    // below skips.
    const QStringList lines = content.split(QLatin1Char('\n'));
    QSet<QString> seen;
    bool good = true;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The hash sign counts only as the very first character; a line with a space before it is
        // read as a row.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString where = QStringLiteral("%1:%2: ").arg(path).arg(i + 1);
        const QStringList cells = line.split(QLatin1Char('\t'));
        // This has to come before the row is built, because the code below reads cells 0 to 4
        // without checking again.
        if (cells.size() != 5) {
            Fail(where +
                 QStringLiteral("expected 5 tab-separated cells, found %1").arg(cells.size()));
            good = false;
            continue;
        }
        // Kind and name are trimmed because they are compared and used as keys. The three texts
        // keep their outer spaces, though a text of nothing but spaces counts as empty below.
        Row row{cells[0].trimmed(), cells[1].trimmed(), {cells[2], cells[3], cells[4]}};
        bool rowGood = true;
        for (int c = 0; c < 5; ++c) {
            if (cells[c].trimmed().isEmpty()) {
                Fail(where + QStringLiteral("cell %1 is empty").arg(c + 1));
                rowGood = false;
            }
        }
        if (row.kind != QLatin1String("component") && row.kind != QLatin1String("title") &&
            row.kind != QLatin1String("message")) {
            Fail(where + QStringLiteral("unknown kind \"%1\"").arg(row.kind));
            rowGood = false;
        }
        int number = 0;
        if (row.kind == QLatin1String("message")) {
            bool isNumber = false;
            number = row.name.toInt(&isNumber);
            if (!isNumber || number < 1 || number > kMessageCount) {
                Fail(where + QStringLiteral("message number \"%1\" is not 1 to %2")
                                 .arg(row.name)
                                 .arg(kMessageCount));
                rowGood = false;
            }
        }
        // The kind is part of the key, so a component and a title may share a name: "component/X"
        // and "title/X" do not clash.
        const QString key = row.kind + QLatin1Char('/') + row.name;
        if (seen.contains(key)) {
            Fail(where + QStringLiteral("%1 \"%2\" is given twice").arg(row.kind, row.name));
            rowGood = false;
        }
        // Rejected rows are recorded as well, so a second row with the same key is still reported
        // as a repeat.
        seen.insert(key);
        if (!rowGood) {
            good = false;
            continue;
        }
        if (row.kind == QLatin1String("component"))
            table.components.push_back(row);
        else if (row.kind == QLatin1String("title"))
            table.titles.push_back(row);
        else
            table.messages[number] = row;
    }
    // A message row rejected above was never stored, so its number is reported here too: an empty
    // cell in the row for message 7 gives two lines of output.
    for (int n = 1; n <= kMessageCount; ++n) {
        if (!table.messages.count(n)) {
            Fail(QStringLiteral("%1: message %2 has no row").arg(path).arg(n));
            good = false;
        }
    }
    return good;
}

bool Exec(QSqlQuery& query, const QString& statement) {
    if (query.exec(statement))
        return true;
    Fail(QStringLiteral("%1: %2").arg(statement, query.lastError().text()));
    return false;
}

// Table and column names are put into the statement text because SQL placeholders can stand only
// for values. The rows are borrowed pointers and must outlive the call. The first failing insert
// ends it.
bool InsertRows(QSqlDatabase& db, const QString& tableName, const QString& keyColumn,
                const std::vector<std::pair<QVariant, const Row*>>& rows) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO %1 (%2, DeutschValue, EnglishValue, SvenskaValue) "
                                 "VALUES (?, ?, ?, ?)")
                      .arg(tableName, keyColumn));
    // The placeholders are positional: key first, then Deutsch, English and Svenska. Each pass
    // binds all four afresh for the same prepared statement.
    for (const auto& [key, row] : rows) {
        query.addBindValue(key);
        for (const QString& text : row->texts)
            query.addBindValue(text);
        if (!query.exec()) {
            Fail(QStringLiteral("%1 %2: %3")
                     .arg(tableName, key.toString(), query.lastError().text()));
            return false;
        }
    }
    return true;
}

bool WriteDatabase(const Table& table, const QString& target) {
    // Built beside the target and moved over it, so a failed run leaves no half-filled file.
    const QString temporary = target + QStringLiteral(".tmp");
    // A file left by an interrupted run would already hold the tables, and CREATE TABLE would then
    // fail.
    QFile::remove(temporary);
    bool good = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("out"));
        db.setDatabaseName(temporary);
        if (!db.open()) {
            Fail(QStringLiteral("%1: %2").arg(temporary, db.lastError().text()));
        } else {
            // The query and the connection live in inner scopes because removeDatabase below
            // expects no object to be using the connection any more.
            QSqlQuery query(db);
            // No rollback journal is needed, since a failed file is deleted as a whole. The chain
            // stops at the first statement that fails.
            good = Exec(query, QStringLiteral("PRAGMA journal_mode = OFF")) &&
                   Exec(query, QStringLiteral("CREATE TABLE tblComponents (ComponentName TEXT "
                                              "PRIMARY KEY, DeutschValue TEXT, EnglishValue TEXT, "
                                              "SvenskaValue TEXT)")) &&
                   Exec(query, QStringLiteral("CREATE TABLE tblTitles (ComponentName TEXT PRIMARY "
                                              "KEY, DeutschValue TEXT, EnglishValue TEXT, "
                                              "SvenskaValue TEXT)")) &&
                   Exec(query, QStringLiteral("CREATE TABLE tblMessages (ID INTEGER PRIMARY KEY, "
                                              "DeutschValue TEXT, EnglishValue TEXT, SvenskaValue "
                                              "TEXT)"));
            // These lists point into the caller's table. The loops below must bind by reference;
            // with a copy, the stored address would dangle after each pass.
            std::vector<std::pair<QVariant, const Row*>> components, titles, messages;
            for (const Row& row : table.components)
                components.emplace_back(row.name, &row);
            for (const Row& row : table.titles)
                titles.emplace_back(row.name, &row);
            for (const auto& [number, row] : table.messages)
                messages.emplace_back(number, &row);
            // One transaction around all the inserts spares SQLite a commit for every row. If an
            // earlier step failed, nothing here runs.
            good = good && db.transaction() &&
                   InsertRows(db, QStringLiteral("tblComponents"), QStringLiteral("ComponentName"),
                              components) &&
                   InsertRows(db, QStringLiteral("tblTitles"), QStringLiteral("ComponentName"),
                              titles) &&
                   InsertRows(db, QStringLiteral("tblMessages"), QStringLiteral("ID"), messages) &&
                   db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("out"));
    if (good) {
        // QFile::rename does not overwrite an existing file, so the old target has to go first.
        QFile::remove(target);
        good = QFile::rename(temporary, target);
        if (!good)
            Fail(QStringLiteral("cannot move %1 to %2").arg(temporary, target));
    }
    if (!good)
        QFile::remove(temporary);
    return good;
}

// A C++ string literal of the text's UTF-8 bytes; every byte outside plain ASCII as a
// three-digit octal escape, which cannot run on into the next character.
QByteArray Literal(const QString& text) {
    QByteArray out = "\"";
    // Without the cast to unsigned char, a byte such as 0xC3 could be negative where char is
    // signed, and would fail the range tests and print as a long octal number.
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            // Room for a backslash, three digits and the closing zero. The letter ä is the bytes
            // C3 A4 and becomes \303\244; a line feed becomes \012.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Only the English text goes into the generated source. ExpandMessageLineBreaks is merely named in
// the output, so it runs in the program that compiles this code, not here.
bool WriteMessages(const Table& table, const QString& target) {
    QByteArray code =
        "// Generated from the text table by torvelle_guilang; edit the table, not this file.\n"
        "#include \"core/Texts.h\"\n\n"
        "namespace torvelle {\n\n"
        "MessageTable BuiltinEnglishMessages() {\n"
        "    MessageTable table;\n";
    for (const auto& [number, row] : table.messages)
        code += "    table.set(" + QByteArray::number(number) +
                ", ExpandMessageLineBreaks(QString::fromUtf8(" + Literal(row.texts[1]) + ")));\n";
    code += "    return table;\n}\n\n} // namespace torvelle\n";
    // Rewritten only when it changed, so editing a caption does not rebuild the library.
    QFile existing(target);
    // The comparison is byte for byte, which works because the map gives the same order on each
    // run. A missing or unreadable file counts as changed.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == code)
        return true;
    existing.close();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write leaves the old source in place.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(code) != code.size() || !file.commit()) {
        Fail(QStringLiteral("%1: cannot write: %2").arg(target, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Four arguments including the program name: mode, table and output follow it. Exit code 2
    // means wrong usage, 1 a fault in reading or writing.
    if (args.size() != 4 ||
        (args[1] != QLatin1String("--database") && args[1] != QLatin1String("--messages"))) {
        Fail(QStringLiteral("usage: torvelle_guilang --database|--messages <table.tsv> <output>"));
        return 2;
    }
    Table table;
    if (!ReadTable(args[2], table))
        return 1;
    const bool written = args[1] == QLatin1String("--database") ? WriteDatabase(table, args[3])
                                                                : WriteMessages(table, args[3]);
    return written ? 0 : 1;
}
