// libFuzzer target for the file readers: the first byte picks the reader, the rest is the file.
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/DicomLibraries.h"
#include "dicomnet/Thumbnail.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

using namespace torvelle;

// The libraries as main() sets them up, once before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUpDicomLibraries();
    return 0;
}

// Byte 0 modulo 5 selects the path: 0 reads a DICOM file and goes on to its attributes, pixels and
// export, 1 to 4 import another format.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One byte selects and at least one more must be left as file content, so size - 1 below is at
    // least 1.
    if (size < 2)
        return 0;
    // Static, so one folder and one log serve the whole run and each input overwrites the file
    // before it.
    static QTemporaryDir dir;
    static Log log(dir.filePath(QStringLiteral("Logs")), 1 << 20);
    const QString path = dir.filePath(QStringLiteral("input"));
    {
        // The block closes the file, which flushes it, before a reader opens it by path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }
    DicomError error;
    switch (data[0] % 5) {
    case 0: {
        auto image = ReadDicomFile(path, error);
        if (image) {
            image->attributes();
            image->decodeFrame(0, &error);
            image->subImage(1, 1, 40, 30, 0.5, 0, &error);
            ExportFile(*image, dir.filePath(QStringLiteral("t.jpg")), log);
        }
        break;
    }
    default: {
        // Case 0 is handled above, so the index runs from 0 to 3: byte 7 gives 7 % 5 - 1 = 1,
        // Tiff.
        static const ImportFormat formats[] = {ImportFormat::Jpeg, ImportFormat::Tiff,
                                               ImportFormat::Bmp, ImportFormat::Movie};
        DicomImage image;
        if (ImportFile(image, path, formats[data[0] % 5 - 1], error))
            WriteDicomFile(image, dir.filePath(QStringLiteral("o.dcm")), {}, error);
        break;
    }
    }
    return 0;
}
