/*
 * Makes throwaway CAs with the openssl program, issues test certificates from the first and runs
 * storescp with one of them. Certificates has to be built first, because TlsStorescp passes the
 * paths of its files to the server and SecureTarget puts them in the client's target. Those paths
 * are all they share, so the Certificates object must outlive the peers and targets made from it:
 * its temporary folder goes with it.
 */
#include "TlsPeers.h"

#include "NetFixtures.h"
#include "Ports.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <sys/stat.h>

namespace torvelle::test {

Certificates::Certificates() {
    // The clinic's CA comes before the issued certificates, since issue() signs with ca.pem and
    // ca.key. The first command that fails skips the rest and leaves ok() false. With 0 days the
    // end of validity equals its start, so "expired" is out of date a moment after it is issued.
    ok_ = run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out",
               path("ca.pem"), "-subj", "/CN=Clinic CA", "-days", "2"}) &&
          run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("other-ca.key"),
               "-out", path("other-ca.pem"), "-subj", "/CN=Other CA", "-days", "2"}) &&
          issue("archive", "DNS:localhost,IP:127.0.0.1", "2") &&
          issue("expired", "DNS:localhost,IP:127.0.0.1", "0") &&
          issue("elsewhere", "DNS:archive.elsewhere.example", "2") &&
          issue("station", "DNS:station.clinic.example", "2");
    ::chmod(QFile::encodeName(path("station.key")).constData(), 0600);
}

bool Certificates::run(const QStringList& arguments) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // Also false when openssl cannot be started or takes longer than 30 seconds.
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

bool Certificates::issue(const QString& name, const QString& altNames, const QString& days) {
    QFile ext(path(name + ".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=" + altNames.toUtf8() + "\n");
    // openssl opens this file by name, so the line must be on disk before the command runs.
    ext.close();
    return run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key"), "-out",
                path(name + ".csr"), "-subj", "/CN=" + name}) &&
           run({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey",
                path("ca.key"), "-CAcreateserial", "-out", path(name + ".pem"), "-days", days,
                "-extfile", path(name + ".ext")});
}

TlsStorescp::TlsStorescp(const Certificates& certificates, const QString& name, bool tls,
                         const QString& folder)
    : folder_(folder.isEmpty() ? dir_.path() : folder), port_(FreePort()) {
    QStringList arguments{"--aetitle", "SECURE", "--output-directory", folder_, "+xa"};
    if (tls)
        arguments << "+tls" << certificates.path(name + ".key") << certificates.path(name + ".pem")
                  << "+cf" << certificates.path("ca.pem");
    arguments << QString::number(port_);
    peer_ = std::make_unique<PeerProcess>(QStringLiteral("storescp"), arguments, port_);
}

// Defined here because deleting through the unique_ptr needs PeerProcess as a complete type, which
// the header only declares.
TlsStorescp::~TlsStorescp() = default;

bool TlsStorescp::running() const {
    return peer_->running();
}

int TlsStorescp::received() const {
    // Counts the files in the folder, so files already in a folder passed in count too.
    return int(QDir(folder_).entryList(QDir::Files).size());
}

AssociationTarget SecureTarget(const Certificates& certificates, unsigned short port,
                               const QString& trusted, bool tls) {
    AssociationTarget target = LocalTarget(QStringLiteral("SECURE"), port, 10);
    target.node.tls = tls;
    target.node.tlsCaFile = certificates.path(trusted);
    target.tls = certificates.station();
    target.timeouts.acseSeconds = 10;
    return target;
}

} // namespace torvelle::test
