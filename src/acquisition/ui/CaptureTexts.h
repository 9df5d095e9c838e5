// The texts the live video shows beside the capture component's own: status lines after a grab
// or a recording, the return of a lost device, the way out of full screen.
#pragma once

#include <QString>

namespace torvelle {

class LanguageDatabase;

// Built in in English, the same as the text table's English column; the program loads the
// interface language's with LoadCaptureTexts.
struct CaptureTexts {
    QString imageStored = QStringLiteral("Image %1 stored"); // %1: the image's number
    QString movieStored = QStringLiteral("Movie stored");
    QString movieNotStored = QStringLiteral("The movie could not be added to the study");
    // A grab without a frame (the video has not started or is lost) or that could not be written.
    QString frameNotGrabbed = QStringLiteral("No frame grabbed: see the error log");
    QString deviceBack = QStringLiteral("%1 is back: live video resumed"); // %1: the device
    QString deviceLost = QStringLiteral("DEVICE LOST!");
    QString diskFull = QStringLiteral("DISK FULL!");
    QString readyToRecord = QStringLiteral("Ready to start recording!");
    QString leaveFullScreen = QStringLiteral("Esc leaves full screen");
    QString noVideo = QStringLiteral("No video"); // in place of a picture not there yet
    QString ownWindow = QStringLiteral("Video in its own window");
};

// The texts in the language database's language; a text it lacks keeps the built-in one.
CaptureTexts LoadCaptureTexts(LanguageDatabase& language);

} // namespace torvelle
