// Printing films on a DICOM film printer (Basic Grayscale Print Management, and Basic Color
// Print Management where the printer offers it): film session, film boxes, image boxes, print,
// delete. Plain synchronous calls with their inputs by value, safe on a worker thread.
#pragma once

#include "dicomnet/DicomTypes.h"
#include "dicomnet/net/NetResult.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace torvelle {

// One image of a film, row by row without padding: 8-bit grey (one byte a pixel, 0 black) or,
// when colour is set, three bytes a pixel in the order R G B.
struct FilmImage {
    int columns = 0;
    int rows = 0;
    bool colour = false;
    std::vector<std::uint8_t> pixels;
};

// The grey a printer without colour gets for a colour pixel (ITU-R BT.601 weights); exact for
// grey pixels, whose three values are equal.
inline std::uint8_t GreyOf(int r, int g, int b) {
    return std::uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// One film box: its orientation and the images of its panels, filled row by row.
struct FilmSheet {
    QString orientation; // "PORTRAIT" or "LANDSCAPE"; empty: the printer's default
    std::vector<FilmImage> images;
};

// What one press of Print sends: one film session holding the sheets in order. An empty
// filmSizeId or magnificationType leaves the attribute out, so that the printer takes its own
// default.
struct PrintJob {
    AssociationTarget printer; // the printer, who we are to it, the time-outs
    int columns = 1;           // image display format STANDARD\columns,rows
    int rows = 1;
    QString filmSizeId;
    QString magnificationType;
    std::vector<FilmSheet> sheets;
};

// The image display format of a film of columns x rows panels, for example STANDARD\2,1.
QString ImageDisplayFormat(int columns, int rows);

// How a print ended. A refused request keeps the toolkit's condition (good), the printer's DIMSE
// status and what it said about it; a broken association keeps the condition that broke it.
struct PrintResult {
    enum class Step {
        None,
        Association,
        FilmSession,
        FilmBox,
        ImageBox,
        Print,
        DeleteFilmBox,
        DeleteFilmSession,
    };
    Step step = Step::None; // the step that failed (or warned last)
    int sheet = 0;          // film box of the step, from 1
    int imageBox = 0;       // image box of the step, from 1

    // The toolkit's condition of the failing step; code 0 when the exchange itself went well.
    int conditionCode = 0;
    QString conditionText;
    // The printer's answer to the request of the step.
    bool answered = false;
    std::uint16_t status = 0;
    QString errorComment;               // (0000,0902)
    std::uint16_t errorId = 0;          // (0000,0903)
    std::vector<Tag> offendingElements; // (0000,0901)
    QString refused;                    // the attributes and values the printer did not take
    bool cancelled = false;
    bool printedInColour = false;
    int sheetsPrinted = 0;
    // Warnings the printer gave while it printed: "<step>: <status and comment>", one a line.
    QStringList warnings;

    bool ok() const { return step == Step::None && !cancelled; }
    // The toolkit's condition code, else the DIMSE status, else -1.
    int errorNumber() const;
    // What went wrong, naming the step, the status with its meaning, the printer's comment and
    // the refused values.
    QString description() const;
};

// The meaning of a DIMSE status of the print services, for example "Invalid attribute value"
// for 0106H; empty for an unknown code.
QString PrintStatusMeaning(std::uint16_t status);
// Success 0000H; the warnings 0001H, 0107H, 0116H and Bxxx; every other code is a failure.
bool IsWarningStatus(std::uint16_t status);

// Receives one line of the network log for each association event and each message exchanged.
// Called on the thread that prints.
using PrintLogSink = std::function<void(const QString& line)>;

// Opens an association, prints every sheet of the job and closes the association. A refused
// request or a failure status stops the job: the film session is deleted where the printer still
// listens, and the association released (aborted when it broke). A cancel aborts the
// association, in the middle of a wait for the printer too. Every wait is bounded by the
// printer's time-outs.
PrintResult PrintFilms(const PrintJob& job, const CancelToken& cancel = {},
                       const PrintLogSink& log = {});

} // namespace torvelle
