// JPEG 2000 pixel data decoded with OpenJPEG: DCMTK 3.6.7 brings no codec for it.
#pragma once

// Only the DICOM layer itself sees the toolkit: other libraries work with its plain types.
#ifndef TORVELLE_DICOMNET_INTERNAL
#error "a private header of the DICOM layer; use the public headers of src/dicomnet"
#endif

namespace torvelle {

// Registers the decoder of the JPEG 2000 transfer syntaxes (lossless only and lossy) with DCMTK,
// so that a frame decodes and a data set changes to an uncompressed representation as with
// DCMTK's own codecs. Called once by SetUpDicomLibraries.
void RegisterJpeg2000Decoder();

} // namespace torvelle
