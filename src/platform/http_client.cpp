// Fetches over libcurl with everything the probe reads back: long because the report (status,
// times, final address, certificate) is gathered from several of curl's answers.
#include "platform/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace orvalis {

namespace {

std::mutex limitsMutex;
HttpLimits limits;

void InitCurlOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

// One easy handle per thread, so consecutive fetches of a thread reuse its open connections.
class ThreadHandle {
   public:
    ThreadHandle() {
        InitCurlOnce();
        handle_ = curl_easy_init();
    }
    ~ThreadHandle() {
        if (handle_ != nullptr) {
            curl_easy_cleanup(handle_);
        }
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;

    CURL* Get() { return handle_; }

   private:
    CURL* handle_ = nullptr;
};

class HeaderList {
   public:
    HeaderList() {
        list_ = curl_slist_append(list_, "Pragma: no-cache");
        list_ = curl_slist_append(list_, "Cache-Control: no-cache");
    }
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    curl_slist* Get() const { return list_; }

   private:
    curl_slist* list_ = nullptr;
};

struct Transfer {
    const FetchRequest* request = nullptr;
    CURL* curl = nullptr;
    int status = 0;            // status code of the response whose headers are being read
    std::string statusText;    // and its reason phrase
    bool redirecting = false;  // that response carries a Location header
    bool opened = false;       // the final response's headers are complete
    bool stopped = false;
    bool headersReached = false;      // a headers-only fetch ended itself on purpose
    int certificateError = 0;         // the first verification error of the server's certificate
    std::time_t certificateDate = 0;  // the end (or start) of that certificate's validity
    std::uint64_t bodyBytes = 0;
    std::optional<std::time_t> certificateExpiry;  // of the connection the final response came on

    bool StopRequested() {
        if (request->stop != nullptr && request->stop->IsSet()) {
            stopped = true;
        }
        return stopped;
    }
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The reason phrase of a status line ("HTTP/1.1 500 Internal Server Error\r\n"), without the line
// end; empty when there is none, as under HTTP/2.
std::string StatusPhrase(std::string_view line, std::size_t codeStart) {
    if (codeStart == std::string_view::npos) {
        return {};
    }
    const std::size_t phraseStart = line.find(' ', codeStart + 1);
    if (phraseStart == std::string_view::npos) {
        return {};
    }
    std::string_view phrase = line.substr(phraseStart + 1);
    while (!phrase.empty() &&
           (phrase.back() == '\r' || phrase.back() == '\n' || phrase.back() == ' ')) {
        phrase.remove_suffix(1);
    }
    return std::string(phrase);
}

std::time_t TimeOf(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return 0;
    }
    return timegm(&parts);
}

// The expiry of the certificate the connection now in use was opened with. Asked while the final
// response arrives, because libcurl lends its TLS session out only during the transfer; a reused
// connection, whose handshake the verify callback never saw, answers as well.
void NoteCertificate(Transfer& transfer) {
    if (transfer.certificateExpiry || transfer.curl == nullptr) {
        return;
    }
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(transfer.curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK ||
        session == nullptr || session->backend != CURLSSLBACKEND_OPENSSL ||
        session->internals == nullptr) {
        return;
    }
    const X509* leaf = SSL_get0_peer_certificate(static_cast<SSL*>(session->internals));
    if (leaf != nullptr) {
        transfer.certificateExpiry = TimeOf(X509_get0_notAfter(leaf));
    }
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (transfer.StopRequested()) {
        return 0;
    }
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        transfer.status = space == std::string_view::npos ? 0 : std::atoi(line.data() + space + 1);
        transfer.statusText = StatusPhrase(line, space);
        transfer.redirecting = false;
    } else if (StartsWithNoCase(line, "location:")) {
        transfer.redirecting = true;
    } else if (line == "\r\n" || line == "\n") {
        const bool interim = transfer.status < 200;
        const bool followed = transfer.redirecting && transfer.status >= 300 &&
                              transfer.status < 400 && transfer.status != 304;
        if (!interim && !followed) {
            transfer.opened = true;
            NoteCertificate(transfer);
            if (transfer.request->headersOnly) {
                transfer.headersReached = true;
                return 0;
            }
        }
    }
    return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.opened = true;
    NoteCertificate(transfer);
    if (transfer.StopRequested()) {
        return 0;
    }
    if (transfer.request->headersOnly) {
        transfer.headersReached = true;
        return 0;
    }
    transfer.bodyBytes += length;
    if (transfer.request->onBody) {
        transfer.request->onBody(std::string_view(data, length));
    }
    return length;
}

// The address as it goes on the wire: libcurl refuses a blank anywhere in an address, so one that
// the user typed into a path (or left at the end) is sent escaped, as browsers send it.
std::string WireUrl(const std::string& url) {
    std::string wire;
    wire.reserve(url.size());
    for (char c : url) {
        if (c == ' ') {
            wire += "%20";
        } else {
            wire += c;
        }
    }
    return wire;
}

// Called by libcurl often while data flows and about once a second while it does not.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->StopRequested() ? 1 : 0;
}

// The transfer under way on this thread, for the certificate check, which has no other way to it.
thread_local Transfer* currentTransfer = nullptr;

// Sees every step of the certificate check and keeps the first failure; decides nothing.
int OnVerify(int passed, X509_STORE_CTX* store) {
    if (passed == 0 && currentTransfer != nullptr && currentTransfer->certificateError == 0) {
        const int error = X509_STORE_CTX_get_error(store);
        currentTransfer->certificateError = error;
        const X509* certificate = X509_STORE_CTX_get_current_cert(store);
        if (certificate != nullptr && error == X509_V_ERR_CERT_HAS_EXPIRED) {
            currentTransfer->certificateDate = TimeOf(X509_get0_notAfter(certificate));
        } else if (certificate != nullptr && error == X509_V_ERR_CERT_NOT_YET_VALID) {
            currentTransfer->certificateDate = TimeOf(X509_get0_notBefore(certificate));
        }
    }
    return passed;
}

CURLcode OnSslContext(CURL*, void* context, void*) {
    auto* ssl = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_verify(ssl, SSL_CTX_get_verify_mode(ssl), OnVerify);
    return CURLE_OK;
}

CertificateProblem ProblemOf(int error, const char* message) {
    if (error == 0) {
        // The certificate itself passed; libcurl's own check of the name did not.
        return std::strstr(message, "name") != nullptr ? CertificateProblem::WrongName
                                                       : CertificateProblem::Other;
    }
    return CertificateProblemOf(error);
}

FetchError ErrorOf(CURLcode code, long osError) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return FetchError::BadAddress;
        case CURLE_COULDNT_RESOLVE_HOST:
            return FetchError::NameNotFound;
        case CURLE_COULDNT_CONNECT:
            return osError == ECONNREFUSED ? FetchError::Refused : FetchError::NoRoute;
        case CURLE_OPERATION_TIMEDOUT:
            return FetchError::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
            return FetchError::Certificate;
        case CURLE_TOO_MANY_REDIRECTS:
            return FetchError::TooManyRedirects;
        default:
            return FetchError::Other;
    }
}

void Report(CURL* curl, CURLcode code, const Transfer& transfer, const char* message,
            FetchReport& report) {
    report = FetchReport{};
    report.httpStatus = transfer.opened ? transfer.status : 0;
    if (report.httpStatus != 0) {
        report.statusText = transfer.statusText;
    }
    curl_off_t micros = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &micros);
    report.seconds = static_cast<long>((micros + 500000) / 1000000);
    report.totalTime = std::chrono::microseconds(micros);
    if (transfer.opened) {
        curl_off_t firstByte = 0;
        curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
        report.firstByteTime = std::chrono::microseconds(firstByte);
        const char* url = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
            report.finalUrl = url;
        }
        report.bodyBytes = transfer.bodyBytes;
        report.certificateExpiry = transfer.certificateExpiry;
    }
    if (code == CURLE_OK || transfer.stopped || transfer.headersReached) {
        return;
    }
    long osError = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    report.error = ErrorOf(code, osError);
    report.errorText = message[0] != '\0' ? message : curl_easy_strerror(code);
    if (report.error != FetchError::Certificate) {
        return;
    }
    report.certificate = ProblemOf(transfer.certificateError, message);
    report.certificateDate = transfer.certificateDate;
    if (transfer.certificateError != 0) {
        report.errorText = X509_verify_cert_error_string(transfer.certificateError);
    }
}

}  // namespace

HttpLimits CurrentHttpLimits() {
    std::lock_guard lock(limitsMutex);
    return limits;
}

void SetHttpLimits(const HttpLimits& newLimits) {
    std::lock_guard lock(limitsMutex);
    limits = newLimits;
}

FetchOutcome Fetch(const FetchRequest& request) {
    thread_local ThreadHandle threadHandle;
    CURL* curl = threadHandle.Get();
    if (curl == nullptr) {
        return FetchOutcome::Failed;
    }

    Transfer transfer;
    transfer.request = &request;
    transfer.curl = curl;
    if (transfer.StopRequested()) {
        return FetchOutcome::Stopped;
    }

    const HttpLimits bounds = CurrentHttpLimits();
    static const HeaderList headers;

    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, WireUrl(request.url).c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.Get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, bounds.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(bounds.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, bounds.stallBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(bounds.stallTime.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(bounds.transferTimeout).count()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A stopped transfer does not wait for a name lookup that hangs (a name server that never
    // answers): its resolver thread is left to finish on its own.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 16384L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    if (const char* authorities = std::getenv("SSL_CERT_FILE"); authorities != nullptr) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, authorities);
    }
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);

    currentTransfer = &transfer;
    const CURLcode code = curl_easy_perform(curl);
    currentTransfer = nullptr;
    // Nothing of this call may outlive it inside the kept handle.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (request.report != nullptr) {
        Report(curl, code, transfer, message, *request.report);
    }

    if (transfer.stopped) {
        return FetchOutcome::Stopped;
    }
    if (transfer.headersReached) {
        return FetchOutcome::Complete;
    }
    if (code == CURLE_OK) {
        return FetchOutcome::Complete;
    }
    if (transfer.opened && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR)) {
        return FetchOutcome::Cut;
    }
    return FetchOutcome::Failed;
}

}  // namespace orvalis
