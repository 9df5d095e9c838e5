// Which DICOM movie syntax a stream may be stored in as it is, and the limits of H.264's.
#pragma once

#include "dicomnet/MovieDecoder.h"

#include <QSize>
#include <QString>

namespace torvelle {

enum class MovieSyntax {
    None,           // fits no movie syntax as it is: it is recoded to H.264
    Mpeg2MainLevel, // MPEG-2 Main Profile / Main Level
    Mpeg2HighLevel, // MPEG-2 Main Profile / High Level
    H264High41,     // MPEG-4 AVC/H.264 High Profile / Level 4.1
};

// The syntax a stream fits without being recoded: MPEG-2 within Main Level's limits (see
// MovieFacts::mainProfileAtMainLevel) or in one of High Level's two picture sizes, H.264 of the
// Constrained Baseline, Main or High Profile at Level 4.1 at most; every one progressive H.264 or
// MPEG-2, 8-bit 4:2:0, of an even size. Anything else (MPEG-1, 576 lines at 30 frames a second,
// an odd size, a level above 4.1) is None.
MovieSyntax SyntaxThatFits(const MovieFacts& facts);
// The transfer syntax UID of a movie syntax; empty for None.
QString TransferSyntaxOf(MovieSyntax syntax);
// The name of the compression for Lossy Image Compression Method.
const char* CompressionMethodOf(MovieSyntax syntax);
// True for the transfer syntaxes of MPEG-2 and MPEG-4 AVC/H.264 movies: a stream kept as it came,
// never recoded into another syntax.
bool IsMovieTransferSyntax(const QString& uid);

// True for the transfer syntaxes of MPEG-4 AVC/H.264 movies.
bool IsH264TransferSyntax(const QString& uid);

// The extensions of dropped movie files, in any letter case: MPG (an MPEG program stream), MP4,
// M4V and MOV (H.264 in an MP4 or QuickTime file).
bool IsMovieExtension(const QString& extension);

// H.264 Level 4.1: at most 8,192 macroblocks a frame, 245,760 a second and 172 frames a
// second; DICOM's H.264
// syntax also holds no picture larger than 1920 x 1080.
bool FitsH264Level41(int width, int height, double frameRate);
// The size a picture of size at frameRate is encoded at in H.264: the size itself when it fits
// Level 4.1, otherwise scaled down into it with its aspect kept; always even. Empty when the rate
// is too high for any usable picture.
QSize H264SizeFor(QSize size, double frameRate);

} // namespace torvelle
