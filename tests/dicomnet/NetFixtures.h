// What the network tests share: small images made at test time, and real DICOM peers (DCMTK's
// storescp and wlmscpfs, Orthanc) started on a free port of 127.0.0.1 and stopped again.
#pragma once

#include "dicomnet/DicomImage.h"
#include "dicomnet/net/NetResult.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <memory>
#include <vector>

namespace torvelle::test {

struct ImageRecipe {
    int width = 64;
    int height = 48;
    enum Kind { Rgb, Grey8, Grey16, Movie, H264Movie } kind = Rgb;
    QString patientName = QStringLiteral("Müller^Bello");
    QString patientId = QStringLiteral("P-1");
};

// A complete image of the ultrasound SOP class (a movie: multi-frame, Modality "PV") with new
// UIDs, made from a picture or clip written into dir.
std::shared_ptr<DicomImage> MakeImage(const QString& dir, const ImageRecipe& recipe = {});
// The image written as a Part 10 file at path (in its own syntax unless one is given).
QString WriteImage(const DicomImage& image, const QString& path, const QString& syntax = {});

// A port of 127.0.0.1 whose connection queue is full: a connection attempt hangs as for a host
// that does not answer, until the connect time-out.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    unsigned short port() const { return port_; }

private:
    int listening_ = -1;
    std::vector<int> queued_;
    unsigned short port_ = 0;
};

// A target for a peer on 127.0.0.1.
AssociationTarget LocalTarget(const QString& aet, unsigned short port, int dimseSeconds = 10,
                              const QString& callingAet = QStringLiteral("TORVELLE"));

// A program of the machine serving DICOM on a port; skipped by the caller when missing.
class PeerProcess {
public:
    // Starts program and waits (at most 15 s) until port accepts connections.
    PeerProcess(const QString& program, const QStringList& arguments, unsigned short port,
                const QString& workingDir = {});
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    bool running() const { return running_; }
    // What the program wrote, for failure messages.
    QString output() const;

private:
    // The output goes into a file: a pipe nobody reads fills up and stops a talkative server.
    QTemporaryFile output_;
    QProcess process_;
    bool running_ = false;
};

// storescp writing what it receives into a folder (a temporary one of its own when none is
// given), accepting every transfer syntax, or with onlySyntaxes (UIDs) only those for the
// ultrasound, movie and secondary-capture classes and verification, through a negotiation
// profile as a site restricts it.
class Storescp {
public:
    explicit Storescp(const QString& aet = QStringLiteral("STORESCP"), const QString& folder = {},
                      const QStringList& onlySyntaxes = {});
    bool running() const { return peer_ && peer_->running(); }
    unsigned short port() const { return port_; }
    QString folder() const { return folder_; }
    // The files received so far.
    QStringList files() const;

private:
    QTemporaryDir dir_;
    QTemporaryDir profileDir_;
    QString folder_;
    unsigned short port_ = 0;
    std::unique_ptr<PeerProcess> peer_;
};

// wlmscpfs answering from the worklist files below root (a folder for each called AE title);
// with keepCharacterSets each answer in the character set of its file.
class Wlmscpfs {
public:
    explicit Wlmscpfs(const QString& root, bool keepCharacterSets = true);
    bool running() const { return peer_ && peer_->running(); }
    unsigned short port() const { return port_; }

private:
    unsigned short port_ = 0;
    std::unique_ptr<PeerProcess> peer_;
};

// Orthanc with its own storage and the modality worklists plugin on a folder of .wl files.
// It answers in UTF-8: with its default, Latin-1, it drops every other letter of a name. It
// keeps files as they arrive, and a re-sent instance replaces the one it has.
class Orthanc {
public:
    // keepFirstCopy: Orthanc's own default, which keeps the first copy of an instance and
    // drops a later one with the same SOP instance UID (it still answers success).
    // extraConfig: more members of its configuration, as JSON ("\"Key\": value, ...").
    explicit Orthanc(bool keepFirstCopy = false, const QString& extraConfig = {});
    bool running() const { return peer_ && peer_->running(); }
    unsigned short dicomPort() const { return dicomPort_; }
    QString worklistFolder() const { return dir_.filePath(QStringLiteral("worklists")); }
    // The body of a GET on the REST API, empty on failure (an HTTP error among them).
    QByteArray get(const QString& path, int seconds = 10) const;
    // Sends file with DCMTK's storescu, as another system would, proposing the transfer
    // syntax the file needs; false with storescu's words in output when it failed.
    bool store(const QString& file, const QString& syntax, QString* output = nullptr) const;

private:
    QTemporaryDir dir_;
    unsigned short dicomPort_ = 0;
    unsigned short httpPort_ = 0;
    std::unique_ptr<PeerProcess> peer_;
};

// A worklist file made with dump2dcm from a dump whose bytes are written as they are (so a
// Latin-1 or ISO 2022 value can be given byte for byte).
bool WriteWorklistFile(const QString& path, const QByteArray& dump);

} // namespace torvelle::test
