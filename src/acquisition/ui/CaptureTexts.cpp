#include "acquisition/ui/CaptureTexts.h"

#include "core/Texts.h"

namespace torvelle {

CaptureTexts LoadCaptureTexts(LanguageDatabase& language) {
    CaptureTexts texts;
    LoadTitleTexts(language, {{"CaptureStatus.ImageStored", &texts.imageStored},
                              {"CaptureStatus.MovieStored", &texts.movieStored},
                              {"CaptureStatus.MovieNotStored", &texts.movieNotStored},
                              {"CaptureStatus.DeviceBack", &texts.deviceBack},
                              {"Picture2FullScreen.Hint", &texts.leaveFullScreen}});
    return texts;
}

} // namespace torvelle
