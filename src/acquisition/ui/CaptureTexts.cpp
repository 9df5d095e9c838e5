#include "acquisition/ui/CaptureTexts.h"

#include "core/Texts.h"

namespace torvelle {

CaptureTexts LoadCaptureTexts(LanguageDatabase& language) {
    CaptureTexts texts;
    // Each row ties a key to the address of the member it fills. A member added to CaptureTexts
    // without a row here keeps its English wording in every language.
    LoadTitleTexts(language, {{"CaptureStatus.ImageStored", &texts.imageStored},
                              {"CaptureStatus.MovieStored", &texts.movieStored},
                              {"CaptureStatus.MovieNotStored", &texts.movieNotStored},
                              {"CaptureStatus.FrameNotGrabbed", &texts.frameNotGrabbed},
                              {"CaptureStatus.DeviceBack", &texts.deviceBack},
                              {"CaptureStatus.DeviceLost", &texts.deviceLost},
                              {"CaptureStatus.DiskFull", &texts.diskFull},
                              {"CaptureStatus.ReadyToRecord", &texts.readyToRecord},
                              {"Picture2FullScreen.Hint", &texts.leaveFullScreen},
                              {"Picture2.NoVideo", &texts.noVideo},
                              {"Picture2.OwnWindow", &texts.ownWindow}});
    return texts;
}

} // namespace torvelle
