// The walk that looks up a window's texts in order and shows them.
#include "core/WindowTexts.h"

#include "core/Log.h"
#include "core/Texts.h"

namespace torvelle {

// Needs db open, since a closed one fails at the first component text. A failed component lookup
// ends the walk, and items already set keep their new texts; a failed title lookup only gives an
// empty text, which is still handed to set.
TextSetupResult ApplyTextPlan(const LanguageDatabase& db, std::span<const TextItem> items,
                              const TextSetter& set, Log& log, const QString& location) {
    TextSetupResult result;
    for (const TextItem& item : items) {
        const QString key = QString::fromLatin1(item.key);
        QString text;
        if (item.source == TextSource::Component) {
            bool ok = false;
            text = db.GetComponentText(key, &ok);
            if (!ok) {
                result.finished = false;
                result.failedKey = key;
                log.LogError(
                    -1, QStringLiteral("Cannot read the text of %1: %2").arg(key, db.lastError()),
                    location);
                return result;
            }
        } else {
            text = db.GetTitleText(key);
        }
        // A false from set means that the window lacks the object. This is recorded and logged,
        // but the remaining items still get their texts.
        if (!set(item, text)) {
            const QString object = QString::fromLatin1(item.object);
            result.missingObjects << object;
            log.LogError(-1, QStringLiteral("No component %1 for the text %2").arg(object, key),
                         location);
        }
    }
    return result;
}

} // namespace torvelle
