/*
 * Runs one libcurl GET at a time on a worker thread of its own and hands the outcome to the
 * caller's handler on that thread. startSession builds the URL, raises the shared running flag and
 * starts the worker, which calls perform, adds the loggable address, logs a failure, calls the
 * handler unless cancelled and then lowers the flag. perform collects the body through onBody,
 * which caps its size, and onProgress stops the transfer once the cancel flag is raised. The two
 * flags are shared pointers, so the worker's own copies keep them alive whatever happens to the
 * session.
 */
#include "login/ZQURLSession.h"

#include "platform/Log.h"

#include <algorithm>
#include <curl/curl.h>
#include <mutex>

namespace login {
namespace {

// Only web schemes: the base address comes from the settings, and must not reach file:// or others.
constexpr const char* kAllowedProtocols = "http,https";
constexpr long kHttpGet = 1L;
constexpr long kOn = 1L;
constexpr long kOff = 0L;
// Any nonzero return from the transfer-progress callback makes libcurl abort the transfer with
// CURLE_ABORTED_BY_CALLBACK.
constexpr int kAbortTransfer = 1;
// A base address from the settings that is not a URL is still shown, cut to this.
constexpr std::size_t kMaxLoggedAddressBytes = 200;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
// A UTF-8 continuation byte has the form 10xxxxxx, so masking with 0xC0 leaves 0x80 only for those
// bytes.
constexpr unsigned char kUtf8ContinuationMask = 0xC0;
constexpr unsigned char kUtf8Continuation = 0x80;

struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// One part of a parsed URL; empty when absent.
std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    // curl_url_get allocates the text; it is copied and then released with curl_free.
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr)
        return {};
    std::string value(text);
    curl_free(text);
    return value;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct Transfer {
    std::string body;
    bool oversized = false;
    const std::atomic<bool>* cancelled = nullptr;
};

size_t onBody(char* data, size_t size, size_t count, void* userData) {
    auto* transfer = static_cast<Transfer*>(userData);
    const size_t bytes = size * count; // curl passes size 1
    // Written as a subtraction so that adding cannot overflow; body.size() never exceeds the
    // limit, so the difference never wraps. With 65000 bytes kept and 1000 arriving, 1000 > 536
    // and the answer is refused.
    if (bytes > ZQURLSession::kMaxBodyBytes - transfer->body.size()) {
        transfer->oversized = true;
        return 0; // makes curl fail the transfer with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int onProgress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(userData);
    return transfer->cancelled->load() ? kAbortTransfer : 0;
}

URLSessionResponse perform(const std::string& url, const std::atomic<bool>& cancelled) {
    URLSessionResponse response;
    // A fresh easy handle for each request, released by EasyHandle on every return path.
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        response.error = "curl_easy_init failed";
        return response;
    }
    Transfer transfer;
    transfer.cancelled = &cancelled;
    CURL* h = easy.get();
    CURLcode rc = CURLE_OK;
    // Options are applied in order; the first that fails stops the setup.
    auto set = [&rc](CURLcode result) {
        if (rc == CURLE_OK)
            rc = result;
    };
    set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, kHttpGet));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols));
    // A worker thread must not take signals for DNS time-outs.
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, kOn));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ZQURLSession::kTimeoutMilliseconds));
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ZQURLSession::kTimeoutMilliseconds));
    // The lookup service is reached whatever certificate it presents.
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, kOff));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, kOff));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, kOff));
    set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress));
    set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer));
    if (rc == CURLE_OK)
        rc = curl_easy_perform(h);
    // The size check comes first because curl reports only a generic write error when onBody
    // returns 0.
    if (rc != CURLE_OK) {
        response.error = transfer.oversized
                             ? "answer larger than " + std::to_string(ZQURLSession::kMaxBodyBytes) + " bytes"
                             : curl_easy_strerror(rc);
        return response;
    }
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        response.error = "no HTTP status";
        return response;
    }
    // requestFailed keeps its default of true on every earlier return; only an answer with a
    // status clears it.
    response.requestFailed = false;
    response.statusCode = status;
    response.body = std::move(transfer.body);
    return response;
}

} // namespace

std::string escapedForLog(std::string_view text, std::size_t maxBytes) {
    std::size_t keep = std::min(text.size(), maxBytes);
    // Never half a character: back off over continuation bytes to the start of the one cut.
    if (keep < text.size()) {
        // For "éa" (C3 A9 61) cut at 1 byte, text[1] is A9, a continuation byte, so keep falls to
        // 0 and only the length note "... (3 bytes)" remains.
        while (keep > 0 &&
               (static_cast<unsigned char>(text[keep]) & kUtf8ContinuationMask) == kUtf8Continuation)
            --keep;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(keep + keep / 4);
    for (std::size_t i = 0; i < keep; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Bytes from 0x80 upward pass unchanged, so UTF-8 text stays readable in the log.
            if (c < kFirstPrintable || c == kDelete) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    if (keep < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string describeURLForLog(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return "\"" + escapedForLog(url.substr(0, url.find('?')), kMaxLoggedAddressBytes) + "\"";
    // CURLU_DEFAULT_PORT yields the scheme's own port when none is given, for example "443" for
    // https.
    const std::string port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::string text =
        urlPart(parsed.get(), CURLUPART_SCHEME) + "://" + urlPart(parsed.get(), CURLUPART_HOST);
    if (!port.empty() && port != "0") // schemes without ports (file:) answer "0"
        text += ":" + port;
    // Only scheme, host, port and path are read; user, password, query and fragment are never
    // asked for.
    text += urlPart(parsed.get(), CURLUPART_PATH);
    return escapedForLog(text, kMaxLoggedAddressBytes);
}

namespace {

void initCurlOnce() {
    static std::once_flag once;
    // std::call_once runs the global setup a single time even when threads race; a failure is only
    // logged.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            platform::logf("[ZQ]curl_global_init failed");
    });
}

} // namespace

ZQURLSession::ZQURLSession()
    : m_cancelled(std::make_shared<std::atomic<bool>>(false)),
      m_running(std::make_shared<std::atomic<bool>>(false)) {}

ZQURLSession::~ZQURLSession() {
    // Raising the flag first lets onProgress abort a running transfer, so the join does not wait
    // out the 15 s time-out.
    m_cancelled->store(true);
    if (m_worker.joinable())
        m_worker.join();
}

bool ZQURLSession::startSession(const std::string& base, const std::string& path, const std::string& query,
                                CompletionHandler completionHandler) {
    if (m_running->load()) {
        platform::logf("[ZQ]lookup request still running; new request refused");
        return false;
    }
    // Assigning to a std::thread that is still joinable calls std::terminate, so the finished
    // worker is joined here first.
    if (m_worker.joinable())
        m_worker.join(); // the previous worker has finished its work
    initCurlOnce();

    std::string url = base;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += path + "?" + query;

    // Raised before the thread starts, so a call that comes right after this one is already
    // refused.
    m_running->store(true);
    m_worker = std::thread([url = std::move(url), handler = std::move(completionHandler),
                            cancelled = m_cancelled, running = m_running] {
        URLSessionResponse response = perform(url, *cancelled);
        response.address = describeURLForLog(url);
        if (response.requestFailed)
            platform::logf("[ZQ]lookup request to %s failed: %s", response.address.c_str(),
                           response.error.c_str());
        // A destructor that has raised the flag by now keeps the handler from running.
        if (!cancelled->load() && handler)
            handler(response);
        // Lowered only after the handler returns, so a new request stays refused until then.
        running->store(false);
    });
    return true;
}

} // namespace login
