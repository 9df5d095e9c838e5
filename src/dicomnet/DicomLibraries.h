// The one set-up of the libraries behind the DICOM layer, done by main() and each test main.
#pragma once

namespace torvelle {

// Sets up, once for the process and before any other function of this layer is used:
// - DCMTK's codecs: JPEG (baseline, extended, lossless; colour images too), JPEG-LS and RLE,
//   both ways, and our JPEG 2000 decoder (OpenJPEG), so that every reader and writer of this
//   layer and the network services can change a data set's representation;
// - DCMTK's loggers: quiet. The root logger gets a null appender at the fatal level, so nothing
//   reaches the console; the network log window adds its own appender to the root logger
//   (dcmtk::log4cplus::Logger::getRoot()) and sets the level it shows;
// - FFmpeg's log: quiet (the failures of a damaged movie come back as our errors).
// A second call does nothing, so that an appender once attached stays.
void SetUpDicomLibraries();

} // namespace torvelle
