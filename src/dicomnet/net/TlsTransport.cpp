/*
 * Runs the client side of TLS on the toolkit's transport layer and turns OpenSSL's verdicts into a
 * TlsProblem. configure has to succeed before a connection is made: it loads the files, then ties
 * the SSL context to the node's host and to the VerifyPeer callback. During the handshake that
 * callback leaves the verification error in the layer, where verifyProblem finds it once the
 * handshake has failed. createConnection prepares the socket and hooks it to the cancel token
 * before the secure part begins. On an open association PeerCertificateText reads out whose
 * certificate was shown.
 */
#include "dicomnet/net/TlsTransport.h"

#include <QFile>
#include <QFileInfo>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmtls/tlstrans.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace torvelle {

namespace {

// Sorts OpenSSL's codes into dates, wrong host and the rest; an unknown issuer or a self-signed
// certificate, for example, ends in the default as NotTrusted.
TlsProblem ProblemOfVerifyError(int error) {
    switch (error) {
    case X509_V_OK:
        return TlsProblem::None;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TlsProblem::Expired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsProblem::OtherHost;
    default:
        return TlsProblem::NotTrusted;
    }
}

bool ReadableFile(const QString& path) {
    QFile file(path);
    return !path.isEmpty() && file.open(QIODevice::ReadOnly);
}

// Any permission bit for group or others counts, not just read: mode 0600 gives false, while 0640
// leaves 0040 after the mask and gives true.
bool ReadableByOthers(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

// OpenSSL's verdict on each certificate of the peer's chain stands; the layer only keeps the
// error, so the operator can be told what was wrong with it.
int VerifyPeer(int preverified, X509_STORE_CTX* store) {
    if (!preverified) {
        // The callback gets no user pointer, so the layer is found through the store's SSL object
        // and its context, where configure put it as application data.
        auto* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (ssl)
            if (auto* layer =
                    static_cast<TlsRequestorLayer*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))))
                layer->noteVerifyError(X509_STORE_CTX_get_error(store));
    }
    // Handing the 0 back unchanged ends the check and fails the handshake; returning 1 here would
    // accept a certificate OpenSSL had turned down.
    return preverified;
}

} // namespace

void ConfigureAssociationSocket(DcmNativeSocketType socket, int sendTimeoutSeconds) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Zero-initialised, so only whole seconds count; a limit of 0 means no time-out at all to
    // SO_SNDTIMEO.
    timeval limit{};
    limit.tv_sec = sendTimeoutSeconds;
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void InterruptOnCancel(DcmNativeSocketType socket, const CancelToken& cancel) {
    cancel.setInterrupt([socket] { ::shutdown(socket, SHUT_RDWR); });
}

TlsRequestorLayer::TlsRequestorLayer(const CancelToken& cancel, int sendTimeoutSeconds)
    : DcmTLSTransportLayer(NET_REQUESTOR, nullptr, OFTrue), cancel_(cancel),
      sendTimeoutSeconds_(sendTimeoutSeconds) {}

TlsProblem TlsRequestorLayer::configure(const DicomNode& node, const TlsIdentity& identity,
                                        QString* detail) {
    auto fail = [&](TlsProblem problem, const QString& what) {
        if (detail)
            *detail = what;
        return problem;
    };
    if (!ReadableFile(node.tlsCaFile))
        return fail(TlsProblem::TrustedCaMissing, node.tlsCaFile);
    if (!ReadableFile(identity.certificateFile) || !ReadableFile(identity.keyFile))
        return fail(TlsProblem::OwnCertificate,
                    identity.certificateFile + QStringLiteral(", ") + identity.keyFile);
    // A key others can read is no secret; the association is not made with it.
    if (ReadableByOthers(identity.keyFile))
        return fail(TlsProblem::KeyNotPrivate, identity.keyFile);
    if (setTLSProfile(TSP_Profile_BCP195).bad() || activateCipherSuites().bad())
        return fail(TlsProblem::OwnCertificate, QStringLiteral("cipher suites"));
    if (addTrustedCertificateFile(QFile::encodeName(node.tlsCaFile).constData(), DCF_Filetype_PEM)
            .bad())
        return fail(TlsProblem::TrustedCaMissing, node.tlsCaFile);
    // Both files must be loaded before the match check, which compares the key with the
    // certificate now in the context.
    if (setPrivateKeyFile(QFile::encodeName(identity.keyFile).constData(), DCF_Filetype_PEM)
            .bad() ||
        setCertificateFile(QFile::encodeName(identity.certificateFile).constData(),
                           DCF_Filetype_PEM)
            .bad() ||
        !checkPrivateKeyMatchesCertificate())
        return fail(TlsProblem::OwnCertificate, identity.certificateFile);
    setCertificateVerification(DCV_requireCertificate);

    SSL_CTX* context = getNativeHandle();
    X509_VERIFY_PARAM* params = SSL_CTX_get0_param(context);
    // A wildcard has to be a whole label: "*.clinic.example" may match a host,
    // "pa*.clinic.example" may not.
    X509_VERIFY_PARAM_set_hostflags(params, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const QByteArray host = node.ip.trimmed().toUtf8();
    // An address is checked against the certificate's IP entries, a name against its DNS names.
    if (X509_VERIFY_PARAM_set1_ip_asc(params, host.constData()) != 1)
        X509_VERIFY_PARAM_set1_host(params, host.constData(), 0);
    SSL_CTX_set_app_data(context, this);
    // Comes after setCertificateVerification, because the last verify callback set on a context is
    // the one OpenSSL uses.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, &VerifyPeer);
    return TlsProblem::None;
}

TlsProblem TlsRequestorLayer::verifyProblem() const {
    const int error = verifyError_;
    // No stored error means the certificate check found nothing wrong, so the failure is put down
    // to the handshake itself.
    return error == 0 ? TlsProblem::Handshake : ProblemOfVerifyError(error);
}

DcmTransportConnection* TlsRequestorLayer::createConnection(DcmNativeSocketType socket,
                                                            OFBool useSecureLayer) {
    connected_ = true;
    ConfigureAssociationSocket(socket, sendTimeoutSeconds_);
    // The association's drop() takes the interrupt back before the descriptor is closed.
    InterruptOnCancel(socket, cancel_);
    return DcmTLSTransportLayer::createConnection(socket, useSecureLayer);
}

QString PeerCertificateText(T_ASC_Association* association) {
    if (!association)
        return {};
    DcmTransportConnection* connection = DUL_getTransportConnection(association->DULassociation);
    if (!connection || connection->isTransparentConnection())
        return {};
    const unsigned long length = connection->getPeerCertificateLength();
    if (length == 0)
        return {};
    QByteArray der(static_cast<int>(length), '\0');
    connection->getPeerCertificate(der.data(), length);
    // d2i_X509 moves the pointer it is given past the parsed bytes, hence a separate pointer
    // rather than the buffer's own.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(length));
    if (!certificate)
        return {};
    char subject[512] = {};
    char issuer[512] = {};
    // The names belong to the certificate, so they are copied into the local buffers before it is
    // freed; longer ones are cut to fit.
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject - 1);
    X509_NAME_oneline(X509_get_issuer_name(certificate), issuer, sizeof issuer - 1);
    X509_free(certificate);
    return QStringLiteral("%1 (issued by %2)")
        .arg(QString::fromUtf8(subject), QString::fromUtf8(issuer));
}

} // namespace torvelle
