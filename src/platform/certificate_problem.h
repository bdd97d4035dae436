#pragma once

namespace orvalis {

/// What was wrong with a rejected certificate.
enum class CertificateProblem {
    /// No certificate was rejected.
    None,
    /// Its validity ended (FetchReport::certificateDate).
    Expired,
    /// Its validity has not begun (FetchReport::certificateDate).
    NotYetValid,
    /// It does not lead to an authority this computer trusts.
    Untrusted,
    /// It names another server.
    WrongName,
    /// Another verification failure; FetchReport::errorText says what.
    Other,
};

/// The problem an OpenSSL verification result (X509_V_ERR_...) stands for; None for success.
CertificateProblem CertificateProblemOf(long verifyResult);

}  // namespace orvalis
