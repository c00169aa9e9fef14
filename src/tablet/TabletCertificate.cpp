/*
 * Makes, stores and reloads the certificate and key, using OpenSSL for the objects and Qt for the
 * files. loadOrMake() first puts the two kept PEM files through fromPem(), which parses them and
 * checks that they belong together. If that throws or too few days are left, makePair() builds a
 * new pair, writeOwnerOnly() stores both halves and fromPem() takes the new texts in. Only the PEM
 * texts and the fingerprint are held afterwards; OpenSSL objects live within one function and are
 * parsed again when needed.
 */
#include "tablet/TabletCertificate.h"

#include "platform/OwnerOnly.h"
#include "tablet/TabletError.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// One deleter with an overload per owned OpenSSL type, so early returns and throws free
// everything.
struct Free {
    void operator()(X509* x) const { X509_free(x); }
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(BIO* b) const { BIO_free(b); }
    void operator()(BIGNUM* n) const { BN_free(n); }
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
template <typename T> using Owned = std::unique_ptr<T, Free>;

// The BIO reads the bytes in place, without a copy, so `bytes` must outlive it.
Owned<BIO> memoryOf(const QByteArray& bytes) {
    return Owned<BIO>(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// The pointer is only lent by the BIO, so the bytes are copied before the BIO goes.
QByteArray textOf(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

// The hash covers the binary certificate, not its PEM text; 32 bytes become 64 hex digits with 31
// colons between them.
QString fingerprintOf(X509* x) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(x, EVP_sha256(), md, &n);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(md), int(n)).toHex(':').toUpper());
}

// `value` is in OpenSSL's config syntax. The certificate stands as both issuer and subject because
// it signs itself; X509_add_ext stores a copy, so `ext` still frees its own.
void addExtension(X509* x, int nid, const QByteArray& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData()));
    if (!ext || !X509_add_ext(x, ext.get(), -1))
        throw TabletError(QStringLiteral("タブレット用の証明書を作れません（拡張 %1）。")
                              .arg(QString::fromLatin1(OBJ_nid2sn(nid))));
}

// The names a certificate is made for: DNS names and IP addresses, as subjectAltName.
QByteArray altNames(const QStringList& hosts) {
    QStringList names{QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
    for (const QString& host : hosts) {
        if (host.isEmpty())
            continue;
        // Only characters a name or an address may have: nothing reaches the config parser.
        const QHostAddress address(host);
        if (!address.isNull()) {
            names << QStringLiteral("IP:") + address.toString();
            continue;
        }
        // A name with any other character is left out whole, not cleaned: "lib-pc" gives
        // DNS:lib-pc, "lib_pc" gives nothing. A comma would otherwise start a further entry.
        bool plain = true;
        for (const QChar c : host)
            plain =
                plain && ((c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'.');
        if (plain)
            names << QStringLiteral("DNS:") + host;
    }
    names.removeDuplicates();
    return names.join(u',').toLatin1();
}

std::pair<QByteArray, QByteArray> makePair(const QStringList& hosts) {
    const auto failed = [] {
        return TabletError(QStringLiteral("タブレット用の証明書を作れません（OpenSSL）。"));
    };
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    Owned<X509> x(X509_new());
    if (!key || !x)
        throw failed();
    // Versions count from zero: 2 means X.509 v3, the one that may carry extensions.
    X509_set_version(x.get(), 2);
    Owned<BIGNUM> serial(BN_new());
    // At most 127 bits keep the serial positive and within 16 bytes.
    if (!serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x.get())))
        throw failed();
    // An hour back, should a tablet's clock be a little behind.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), long(TabletCertificate::ValidDays) * 86400);
    X509_set_pubkey(x.get(), key.get());
    // Borrowed from the certificate and filled in place, so it is not freed here. The issuer is
    // copied from it below, once both entries are in.
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("bookcheck"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("bookcheck tablet scanning"),
                               -1, -1, 0);
    X509_set_issuer_name(x.get(), name);
    // Not a CA: trusting this certificate does not extend to others signed with its key.
    addExtension(x.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(x.get(), NID_ext_key_usage, "serverAuth");
    // "hash" is computed from the public key, so X509_set_pubkey must have run before.
    addExtension(x.get(), NID_subject_key_identifier, "hash");
    addExtension(x.get(), NID_subject_alt_name, altNames(hosts));
    // Signed last, as the signature covers every field and extension set above.
    if (!X509_sign(x.get(), key.get(), EVP_sha256()))
        throw failed();
    Owned<BIO> cert(BIO_new(BIO_s_mem())), pkey(BIO_new(BIO_s_mem()));
    // No cipher or passphrase is given, so fromPem() can read the key back without asking for one.
    if (!PEM_write_bio_X509(cert.get(), x.get()) ||
        !PEM_write_bio_PrivateKey(pkey.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        throw failed();
    return {textOf(cert.get()), textOf(pkey.get())};
}

// A file that cannot be opened reads as empty, which fromPem() rejects, so a missing file leads to
// a new pair.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Written whole or not at all, with mode 0600 from the start.
void writeOwnerOnly(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    // Unbuffered: a buffered write the disk refused could still be committed, empty.
    if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (f.write(bytes) == bytes.size() && f.commit())
            return; // discarded otherwise, when `f` goes
    }
    throw TabletError(
        QStringLiteral("タブレット用の証明書「%1」を書き込めません。\n"
                       "データフォルダに書き込めるか、空きがあるかを確かめてください。\n%2")
            .arg(QDir::toNativeSeparators(path), f.errorString()));
}

} // namespace

TabletCertificate TabletCertificate::fromPem(const QByteArray& certificatePem,
                                             const QByteArray& keyPem) {
    Owned<BIO> c = memoryOf(certificatePem), k = memoryOf(keyPem);
    Owned<X509> x(PEM_read_bio_X509(c.get(), nullptr, nullptr, nullptr));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(k.get(), nullptr, nullptr, nullptr));
    // Empty or unreadable texts end here too, as null pointers, before the two public keys are
    // compared.
    if (!x || !key || X509_check_private_key(x.get(), key.get()) != 1)
        throw TabletError(QStringLiteral("タブレット用の証明書と鍵が合いません。"));
    TabletCertificate t;
    t.certificatePem_ = certificatePem;
    t.keyPem_ = keyPem;
    t.fingerprint_ = fingerprintOf(x.get());
    return t;
}

// Whole days, rounded towards zero and negative once it has ended: 30 days and 5 hours count as
// 30, which loadOrMake() already renews. An unreadable certificate counts as 0.
int TabletCertificate::daysLeft() const {
    Owned<BIO> c = memoryOf(certificatePem_);
    Owned<X509> x(PEM_read_bio_X509(c.get(), nullptr, nullptr, nullptr));
    int days = 0, seconds = 0;
    if (!x || !ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(x.get())))
        return 0;
    return days;
}

TabletCertificate TabletCertificate::loadOrMake(const QString& folder, const QStringList& hosts) {
    const QString certPath = QDir(folder).filePath(CertificateFile);
    const QString keyPath = QDir(folder).filePath(KeyFile);
    try {
        TabletCertificate kept = fromPem(readFile(certPath), readFile(keyPath));
        if (kept.daysLeft() > RenewDays) {
            tightenToOwner(keyPath); // a key copied in by hand with wider rights
            return kept;
        }
    } catch (const TabletError&) {
        // none yet, or not usable: a new one below
    } catch (const std::system_error&) {
    }
    const auto [cert, key] = makePair(hosts);
    // Should the second write fail, the new key lies beside an old certificate or none; fromPem()
    // refuses that at the next start and a new pair is made.
    writeOwnerOnly(keyPath, key);
    writeOwnerOnly(certPath, cert);
    TabletCertificate made = fromPem(cert, key);
    made.made_ = true;
    return made;
}
