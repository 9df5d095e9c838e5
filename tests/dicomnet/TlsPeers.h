// DICOM over TLS for the tests and benchmarks: certificates as a clinic's own small CA would
// issue them (made with the openssl command), and storescp serving TLS with one of them.
#pragma once

#include "dicomnet/net/NetResult.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace torvelle::test {

class PeerProcess;

// ca.pem (the clinic's CA), other-ca.pem (a CA nobody trusts here), and certificates issued
// by the clinic's CA: archive (localhost and 127.0.0.1), expired (the same, no longer valid),
// elsewhere (another host's name only) and station (the workstation's own; its key 0600).
class Certificates {
public:
    Certificates();
    bool ok() const { return ok_; }
    QString path(const QString& name) const { return dir_.filePath(name); }
    TlsIdentity station() const { return {path("station.pem"), path("station.key")}; }

private:
    bool run(const QStringList& arguments);
    bool issue(const QString& name, const QString& altNames, const QString& days);

    QTemporaryDir dir_;
    bool ok_ = false;
};

// storescp as a TLS node (AE title SECURE) showing the server certificate of name and trusting
// the clinic's CA for the station's certificate; with tls false a plain storescp.
class TlsStorescp {
public:
    TlsStorescp(const Certificates& certificates, const QString& name, bool tls = true,
                const QString& folder = {});
    ~TlsStorescp();
    bool running() const;
    unsigned short port() const { return port_; }
    QString folder() const { return folder_; }
    int received() const;

private:
    QTemporaryDir dir_;
    QString folder_;
    unsigned short port_;
    std::unique_ptr<PeerProcess> peer_;
};

// A target for the TLS storescp on port: the station's identity, trusted as the file of the
// certificates named (ca.pem by default), over TLS unless tls is false.
AssociationTarget SecureTarget(const Certificates& certificates, unsigned short port,
                               const QString& trusted = QStringLiteral("ca.pem"), bool tls = true);

} // namespace torvelle::test
