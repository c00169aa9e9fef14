#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The tablet service's own TLS certificate: self-signed, an ECDSA P-256 key, made by the
// program and kept in the data folder (tablet-cert.pem, tablet-key.pem, owner-only), so a
// tablet that trusted it once goes on trusting it. A tablet cannot check a self-signed
// certificate against anyone, so the window shows its SHA-256 fingerprint to compare with
// what the tablet's browser shows.
class TabletCertificate {
public:
    static inline const QString CertificateFile = QStringLiteral("tablet-cert.pem");
    static inline const QString KeyFile = QStringLiteral("tablet-key.pem");
    // Apple's devices refuse server certificates valid for longer.
    static constexpr int ValidDays = 825;
    // A certificate this close to its end is made anew.
    static constexpr int RenewDays = 30;

    // The certificate kept in `folder`, or a new one when there is none, when it cannot be read,
    // when its key does not match or when it ends within RenewDays. A new one names `hosts`
    // (names and addresses, as the tablets reach this PC) besides localhost. Throws TabletError
    // when the files cannot be written.
    static TabletCertificate loadOrMake(const QString& folder, const QStringList& hosts);
    // A certificate of these PEM texts; throws TabletError when they are not a matching pair.
    static TabletCertificate fromPem(const QByteArray& certificatePem, const QByteArray& keyPem);

    const QByteArray& certificatePem() const { return certificatePem_; }
    const QByteArray& keyPem() const { return keyPem_; }
    // SHA-256 of the certificate, "AB:CD:...": what browsers show as its fingerprint.
    const QString& fingerprint() const { return fingerprint_; }
    // Days until it ends, as of now.
    int daysLeft() const;
    // True when it was made by this call of loadOrMake.
    bool made() const { return made_; }

private:
    QByteArray certificatePem_, keyPem_;
    QString fingerprint_;
    bool made_ = false;
};
