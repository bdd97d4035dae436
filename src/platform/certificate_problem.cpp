/*
 * Sorts an OpenSSL verification result into the few CertificateProblem kinds the program reports.
 * Expiry and not-yet-valid keep kinds of their own, and failures to reach a trusted issuer become
 * Untrusted. Host and IP mismatches become WrongName, and any other code becomes Other.
 */
#include "platform/certificate_problem.h"

#include <openssl/x509_vfy.h>

namespace orvalis {

CertificateProblem CertificateProblemOf(long verifyResult) {
    switch (verifyResult) {
        case X509_V_OK:
            return CertificateProblem::None;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return CertificateProblem::Expired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return CertificateProblem::NotYetValid;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return CertificateProblem::Untrusted;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return CertificateProblem::WrongName;
        default:
            return CertificateProblem::Other;
    }
}

}  // namespace orvalis
