// Opening the files the readers take: regular files only, never blocking on a FIFO or device.
#pragma once

// Only the DICOM layer itself sees the toolkit: other libraries work with its plain types.
#ifndef TORVELLE_DICOMNET_INTERNAL
#error "a private header of the DICOM layer; use the public headers of src/dicomnet"
#endif

#include "dicomnet/DicomTypes.h"

#include <QByteArray>
#include <QString>

namespace torvelle {

// A file descriptor of a regular file opened for reading, closed with the object. A FIFO, a
// device or a folder named like a picture is refused at once instead of holding the open.
class RegularFile {
public:
    // Fails with reason CannotRead (gone, no permission) or NotAnImage (no regular file).
    bool open(const QString& path, DicomError& error);
    ~RegularFile();
    int fd() const { return fd_; }
    qint64 size() const { return size_; }
    // A path that opens this very file again, whatever happens to its name meanwhile.
    QByteArray procPath() const;
    // Gives the descriptor away (to a library that closes it).
    int release();

private:
    int fd_ = -1;
    qint64 size_ = 0;
};

// The whole content of a regular file of at most maxBytes (reason TooLarge beyond).
bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, DicomError& error);

} // namespace torvelle
