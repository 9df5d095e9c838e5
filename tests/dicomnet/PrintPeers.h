// Film printers for the print tests: DCMTK's dcmprscp with a permissive or a restrictive
// printer configuration, and what it stored of the films it received.
#pragma once

#include "Ports.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <vector>

namespace torvelle::test {

// The printer section of a dcmprscp configuration: key -> value as in dcmpstat.cfg.
using PrinterConfig = std::map<QString, QString>;
// The full-featured printer of Debian's dcmpstat.cfg (IHEFULL), with the side-by-side and the
// stacked two-panel formats and the ISO paper size added.
PrinterConfig PermissivePrinter();
// The restricted printer of Debian's dcmpstat.cfg (IHERESTRICTED): one panel a film, three film
// sizes, implicit VR only.
PrinterConfig RestrictivePrinter();

// One film box as dcmprscp stored it (a Stored Print object) with its images (Hardcopy
// Grayscale objects), in image box order.
struct ReceivedImage {
    int columns = 0;
    int rows = 0;
    int position = 0;
    QString photometric;
    std::vector<std::uint8_t> pixels; // 8-bit values as received
};
struct ReceivedFilm {
    QString imageDisplayFormat;
    QString filmOrientation;
    QString filmSizeId;
    QString magnificationType;
    std::vector<ReceivedImage> images;
};

class DcmprscpPrinter {
public:
    static constexpr const char* kAet = "FILMPRINTER";
    // Starts dcmprscp on a free port of 127.0.0.1 with the printer section; started() tells
    // whether it listens.
    explicit DcmprscpPrinter(const PrinterConfig& printer);
    ~DcmprscpPrinter();
    DcmprscpPrinter(const DcmprscpPrinter&) = delete;
    DcmprscpPrinter& operator=(const DcmprscpPrinter&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }
    // Every film box the printer stored, oldest first.
    std::vector<ReceivedFilm> films() const;
    // What the printer wrote about the associations (its log), for failure messages.
    QString output() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    bool started_ = false;
};

} // namespace torvelle::test
