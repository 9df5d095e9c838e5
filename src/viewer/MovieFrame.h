// The first picture of a movie's MPEG-2 stream, for the panel that shows the movie.
#pragma once

#include "dicomnet/PixelData.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace torvelle {

// Decodes the first frame of an MPEG-2 program or elementary stream held in memory into RGB
// pixels. Nothing, with error set, for a stream that holds no decodable picture.
std::optional<PixelData> FirstMovieFrame(const QByteArray& stream, QString* error = nullptr);

} // namespace torvelle
