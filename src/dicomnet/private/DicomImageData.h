// The DCMTK side of a DicomImage; seen only by the implementation files of this folder.
#pragma once

// Only the DICOM layer itself sees the toolkit: other libraries work with its plain types.
#ifndef TORVELLE_DICOMNET_INTERNAL
#error "a private header of the DICOM layer; use the public headers of src/dicomnet"
#endif

#include "dicomnet/DicomTypes.h"

#include <QString>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <memory>

namespace torvelle {

class DicomImageData {
public:
    DicomImageData() : file(std::make_unique<DcmFileFormat>()) {}
    DcmDataset& dataset() { return *file->getDataset(); }
    const DcmDataset& dataset() const { return *file->getDataset(); }
    DcmDataset* datasetPtr() const { return file->getDataset(); }

    std::unique_ptr<DcmFileFormat> file;
};

// The text of a DCMTK condition as our error.
void SetError(DicomError* error, const OFCondition& condition, const QString& context);
inline void SetError(DicomError* error, int number, const QString& text) {
    if (error)
        error->set(number, text);
}

// The strings of the data set, recursively: every value of a VR that may carry a character
// set other than the default repertoire.
bool DatasetNeedsUtf8(DcmItem& item);
// Converts every text of the data set from its declared set to UTF-8 and declares ISO_IR 192.
void ConvertDatasetToUtf8(DcmDataset& dataset);

} // namespace torvelle
