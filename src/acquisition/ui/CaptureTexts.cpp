#include "acquisition/ui/CaptureTexts.h"

#include "core/Texts.h"

namespace torvelle {

CaptureTexts LoadCaptureTexts(LanguageDatabase& language) {
    CaptureTexts texts;
    if (!language.OpenLanguageDatabase())
        return texts;
    const std::pair<const char*, QString CaptureTexts::*> rows[] = {
        {"CaptureStatus.ImageStored", &CaptureTexts::imageStored},
        {"CaptureStatus.MovieStored", &CaptureTexts::movieStored},
        {"CaptureStatus.MovieNotStored", &CaptureTexts::movieNotStored},
        {"CaptureStatus.DeviceBack", &CaptureTexts::deviceBack},
        {"Picture2FullScreen.Hint", &CaptureTexts::leaveFullScreen},
    };
    for (const auto& [key, field] : rows) {
        const QString text = language.GetTitleText(QLatin1String(key));
        if (!text.isEmpty())
            texts.*field = text;
    }
    language.CloseLanguageDatabase();
    return texts;
}

} // namespace torvelle
