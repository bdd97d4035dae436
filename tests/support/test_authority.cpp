/*
 * Builds a small certificate authority with OpenSSL: a P-256 key and a self-signed CA certificate
 * written to its folder at construction, and then server certificates signed by that key on
 * request. NewCertificate fills in the common fields, AddExtension adds the v3 extensions, and
 * WritePem writes either a certificate or an unencrypted key. Each certificate takes the next
 * serial from serial_, so the authority gets 1 and issued certificates 2, 3 and so on.
 */
#include "support/test_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace orvalis::test {
namespace {

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Passing the issuer lets "keyid" and "hash" values be worked out from the issuer's and
    // subject's keys.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        throw std::runtime_error("bad certificate extension");
    }
    // -1 appends; the extension is added as a copy, so the local one is freed right after.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// validFrom and validUntil are seconds from now: the defaults -3600 and 24 * 3600 give a
// certificate valid from an hour ago for one day. The issuer name is left for the caller to set.
X509* NewCertificate(EVP_PKEY* key, const std::string& commonName, long serial, long validFrom,
                     long validUntil) {
    X509* certificate = X509_new();
    // Version numbers count from zero, so 2 makes an X.509 v3 certificate, which extensions need.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), validFrom);
    X509_gmtime_adj(X509_getm_notAfter(certificate), validUntil);
    X509_set_pubkey(certificate, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return certificate;
}

void WritePem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path.string());
    }
    // A certificate when one is given, otherwise the key, unencrypted so servers load it without a
    // password.
    const bool written = certificate != nullptr ? PEM_write_X509(file, certificate) == 1
                                                : PEM_write_PrivateKey(file, key, nullptr, nullptr,
                                                                       0, nullptr, nullptr) == 1;
    // Closed before the result is checked, so a failed write never leaves the file open.
    std::fclose(file);
    if (!written) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

TestAuthority::TestAuthority() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        throw std::runtime_error("cannot make a key");
    }
    X509* certificate = NewCertificate(key, "Orvalis Test Authority", serial_++, -3600, 24 * 3600);
    // Its issuer is its own subject, making it a self-signed root.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    // CA:TRUE and keyCertSign let clients accept it as the signer of issued certificates.
    AddExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    X509_sign(certificate, key, EVP_sha256());
    key_ = key;
    certificate_ = certificate;
    WritePem(CertificateFile(), certificate, nullptr);
}

TestAuthority::~TestAuthority() {
    X509_free(static_cast<X509*>(certificate_));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

std::string TestAuthority::CertificateFile() const {
    return (folder_.Path() / "authority.pem").string();
}

TestAuthority::Issued TestAuthority::Issue(const std::string& name, const std::string& altName,
                                           long validFrom, long validUntil) {
    auto* issuer = static_cast<X509*>(certificate_);
    // Every issued certificate gets its own new key.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        throw std::runtime_error("cannot make a key");
    }
    X509* certificate = NewCertificate(key, name, serial_++, validFrom, validUntil);
    X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
    AddExtension(certificate, issuer, NID_subject_alt_name, altName.c_str());
    AddExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
    AddExtension(certificate, issuer, NID_authority_key_identifier, "keyid");
    // Signed with the authority's key, not the new one, so it chains to CertificateFile.
    X509_sign(certificate, static_cast<EVP_PKEY*>(key_), EVP_sha256());

    std::tm end{};
    // The end date is read back and turned into a UTC time_t with timegm, matching what the
    // certificate says to the second.
    ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &end);
    // Files are named after `name`, so issuing the same name twice overwrites the earlier files.
    Issued issued{(folder_.Path() / (name + ".pem")).string(),
                  (folder_.Path() / (name + ".key")).string(), timegm(&end)};
    WritePem(issued.certificateFile, certificate, nullptr);
    WritePem(issued.keyFile, nullptr, key);
    // Only the files outlive this call; the in-memory certificate and key are freed.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return issued;
}

}  // namespace orvalis::test
