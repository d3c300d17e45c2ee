#include "s3/http.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

namespace s3::http {
namespace {

constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kSendBufferBytes = 2 * 1024 * 1024;  // libcurl's largest
// Idle handles kept for reuse: enough for an upload's workers (16) and the
// caller's own thread; more simply close when they come back.
constexpr size_t kMaxIdleHandles = 17;
// A body kept in memory (a listing, an error document) larger than this is
// refused rather than allowed to grow the host's memory without end.
constexpr size_t kMaxBufferedBody = 64 * 1024 * 1024;

// Handles to reuse, with their open connections, plus one share handle for
// DNS answers and TLS sessions. Connections themselves are not shared
// between handles: libcurl does not support one connection cache used by
// concurrent threads, so each kept handle carries its own.
class HandlePool {
public:
    HandlePool() : m_share(curl_share_init()) {
        if (!m_share) return;
        curl_share_setopt(m_share.get(), CURLSHOPT_LOCKFUNC, &HandlePool::lock);
        curl_share_setopt(m_share.get(), CURLSHOPT_UNLOCKFUNC, &HandlePool::unlock);
        curl_share_setopt(m_share.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    EasyHandle acquire() {
        {
            std::lock_guard guard(m_idleLock);
            if (!m_idle.empty()) {
                EasyHandle handle = std::move(m_idle.back());
                m_idle.pop_back();
                return handle;
            }
        }
        return EasyHandle(curl_easy_init());
    }

    // The handle comes back reset (no pointers into a finished exchange) but
    // keeps its connections and caches.
    void release(EasyHandle handle) {
        curl_easy_reset(handle.get());
        std::lock_guard guard(m_idleLock);
        if (m_idle.size() < kMaxIdleHandles) m_idle.push_back(std::move(handle));
    }

    CURLSH* share() const { return m_share.get(); }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<HandlePool*>(self)->m_shareLocks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<HandlePool*>(self)->m_shareLocks[data].unlock();
    }

    // Declared first so that it is destroyed last, after every handle using it.
    ShareHandle m_share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_shareLocks;
    std::mutex m_idleLock;
    std::vector<EasyHandle> m_idle;  // under m_idleLock
};

HandlePool& pool() {
    static HandlePool instance;
    return instance;
}

// The state of one exchange, reached from libcurl's callbacks.
struct Exchange {
    Exchange(CURL* handle_, const Request& request_, Response& response_)
        : handle(handle_), request(request_), response(response_) {}

    CURL* handle;
    const Request& request;
    Response& response;
    int64_t readPosition = 0;
    std::string readError;
    bool bodyTooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        exchange.response.headers.clear();  // a new answer starts (after an interim one)
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        exchange.response.headers[lowerCase(trimmed(line.substr(0, colon)))] =
            trimmed(line.substr(colon + 1));
    }
    return size * count;
}

long currentStatus(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool beginSink(Exchange& exchange) {
    exchange.response.sinkBegun = true;
    if (exchange.request.sink->begin(objectInfoFrom(exchange.response.headers))) return true;
    exchange.response.sinkRefused = true;
    return false;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t bytes = size * count;
    const long status = currentStatus(exchange.handle);
    if (exchange.request.sink && status >= 200 && status < 300) {
        if (!exchange.response.sinkBegun && !beginSink(exchange)) return 0;
        if (!exchange.request.sink->write(data, bytes)) {
            exchange.response.sinkRefused = true;
            return 0;
        }
        return bytes;
    }
    if (exchange.response.body.size() + bytes > kMaxBufferedBody) {
        exchange.bodyTooLarge = true;
        return 0;
    }
    exchange.response.body.append(data, bytes);
    return bytes;
}

size_t readFromFile(Exchange& exchange, char* buffer, size_t wanted) {
    const FileRange& file = exchange.request.body.file;
    while (true) {
        const ssize_t got = pread(file.fd, buffer, wanted, file.offset + exchange.readPosition);
        if (got > 0) return static_cast<size_t>(got);
        if (got < 0 && errno == EINTR) continue;
        exchange.readError = got == 0 ? std::string("The file became shorter while it was sent.")
                                      : std::string("The file could not be read: ") + std::strerror(errno);
        return CURL_READFUNC_ABORT;
    }
}

size_t onRead(char* buffer, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const Body& body = exchange.request.body;
    const int64_t left = body.size() - exchange.readPosition;
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(size * count)));
    if (wanted == 0) return 0;
    size_t got = wanted;
    if (body.kind == Body::Kind::Memory) {
        std::memcpy(buffer, body.memory.data() + exchange.readPosition, wanted);
    } else {
        got = readFromFile(exchange, buffer, wanted);
        if (got == CURL_READFUNC_ABORT) return got;
    }
    exchange.readPosition += static_cast<int64_t>(got);
    return got;
}

// Called by libcurl during the exchange, about once a second at the least.
// Non-zero ends the exchange with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (!exchange.request.cancel->load()) return 0;
    exchange.response.canceled = true;
    return 1;
}

// libcurl rewinds the body when it must send it again on a new connection.
int onSeek(void* context, curl_off_t offset, int origin) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (origin != SEEK_SET || offset < 0 || offset > exchange.request.body.size()) return CURL_SEEKFUNC_FAIL;
    exchange.readPosition = offset;
    return CURL_SEEKFUNC_OK;
}

bool hasHeader(const Request& request, const std::string& lowerName) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return lowerCase(header.first) == lowerName; });
}

HeaderList headerList(const Request& request, bool sendsBody) {
    HeaderList list;
    const auto add = [&list](const std::string& line) {
        // The head only changes when the list was empty; on failure the old list stays.
        curl_slist* head = curl_slist_append(list.get(), line.c_str());
        if (head && !list) list = HeaderList(head);
    };
    for (const auto& [name, value] : request.headers) add(value.empty() ? name + ";" : name + ": " + value);
    // A waiting round trip per request buys nothing against S3.
    add("Expect:");
    if (sendsBody && !hasHeader(request, "content-type")) add("Content-Type: application/octet-stream");
    return list;
}

void setMethod(CURL* handle, const Request& request) {
    const auto size = static_cast<curl_off_t>(request.body.size());
    if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT") {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, size);
    } else if (request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, size);
    } else {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// Only http and https, whatever the URL says. The bit mask is what the
// libcurl of Ubuntu 22.04 (7.81) has; its text form came in 7.85, and newer
// headers mark the mask deprecated, not removed.
void restrictToHttp(CURL* handle) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#pragma GCC diagnostic pop
}

void configure(CURL* handle, Exchange& exchange, const curl_slist* headers) {
    const Request& request = exchange.request;
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    restrictToHttp(handle);
    // Keys are taken literally: "a/../b" must not become "/b".
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    // Signals are the host's; timeouts must not use them from worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SHARE, pool().share());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    // "No byte moved for the request timeout": under 1 byte/s for that long.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, (request.requestTimeoutMs + 999) / 1000));
    if (request.totalTimeoutMs > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.caFile.c_str());
    // The plug-in reads no environment variable: no proxy from http_proxy.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, exchange.errorBuffer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &onRead);
    curl_easy_setopt(handle, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &onSeek);
    curl_easy_setopt(handle, CURLOPT_SEEKDATA, &exchange);
    if (request.cancel) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    }
    setMethod(handle, request);
}

std::string transportWords(CURLcode code, const Exchange& exchange) {
    if (exchange.response.canceled) return "The request was canceled.";
    if (!exchange.readError.empty()) return exchange.readError;
    if (exchange.response.sinkRefused) return "The destination refused the data.";
    if (exchange.bodyTooLarge) return "The answer was too large to keep in memory.";
    if (exchange.errorBuffer[0] != '\0') return exchange.errorBuffer;
    return curl_easy_strerror(code);
}

// An empty 2xx body still tells the sink that the answer is a success.
void finishSink(Exchange& exchange) {
    Response& response = exchange.response;
    if (!exchange.request.sink || !response.success() || response.sinkBegun) return;
    if (!beginSink(exchange)) {
        response.transport = CURLE_WRITE_ERROR;
        response.transportMessage = transportWords(response.transport, exchange);
    }
}

int64_t parseInt64(std::string_view text, int64_t fallback) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

}  // namespace

void ensureGlobalInit() {
    // Once per process. curl_global_cleanup is never called: the host (or
    // another plug-in) may use libcurl in the same process after we stop.
    static const CURLcode once = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)once;
}

Body Body::fromMemory(std::string data) {
    Body body;
    body.kind = Kind::Memory;
    body.memory = std::move(data);
    return body;
}

Body Body::fromFile(const FileRange& range) {
    Body body;
    body.kind = Kind::File;
    body.file = range;
    return body;
}

int64_t Body::size() const {
    switch (kind) {
        case Kind::Memory: return static_cast<int64_t>(memory.size());
        case Kind::File: return file.length;
        case Kind::None: break;
    }
    return 0;
}

std::string Response::header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

Response perform(const Request& request) {
    ensureGlobalInit();
    Response response;
    EasyHandle handle = pool().acquire();
    if (!handle) {
        response.transport = CURLE_FAILED_INIT;
        response.transportMessage = "libcurl could not start a transfer.";
        return response;
    }
    const bool sendsBody = request.method == "PUT" || request.method == "POST";
    const HeaderList headers = headerList(request, sendsBody);
    Exchange exchange{handle.get(), request, response};
    configure(handle.get(), exchange, headers.get());
    response.transport = curl_easy_perform(handle.get());
    response.status = currentStatus(handle.get());
    if (response.transport != CURLE_OK) {
        response.transportMessage = transportWords(response.transport, exchange);
    } else {
        finishSink(exchange);
    }
    pool().release(std::move(handle));
    return response;
}

ObjectInfo objectInfoFrom(const std::map<std::string, std::string>& headers) {
    const auto value = [&headers](const char* name) {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    };
    ObjectInfo info;
    info.contentLength = parseInt64(value("content-length"), 0);
    info.totalSize = info.contentLength;
    // "bytes 0-99/1234"; a total that is not a number ("*") stays unknown (-1).
    if (const std::string range = value("content-range"); !range.empty()) {
        const auto slash = range.rfind('/');
        info.totalSize = slash == std::string::npos ? -1 : parseInt64(std::string_view(range).substr(slash + 1), -1);
    }
    info.etag = value("etag");
    info.contentType = value("content-type");
    info.lastModified = value("last-modified");
    info.storageClass = value("x-amz-storage-class");
    info.serverSideEncryption = value("x-amz-server-side-encryption");
    info.customerKeyEncryption = !value("x-amz-server-side-encryption-customer-algorithm").empty();
    const std::string_view prefix = kMetadataPrefix;
    for (auto at = headers.lower_bound(kMetadataPrefix); at != headers.end() && at->first.starts_with(prefix); ++at) {
        info.metadata.emplace(at->first.substr(prefix.size()), at->second);
    }
    return info;
}

std::string curlCodeName(CURLcode code) {
    switch (code) {
        case CURLE_OK: return "CURLE_OK";
        case CURLE_UNSUPPORTED_PROTOCOL: return "CURLE_UNSUPPORTED_PROTOCOL";
        case CURLE_URL_MALFORMAT: return "CURLE_URL_MALFORMAT";
        case CURLE_COULDNT_RESOLVE_HOST: return "CURLE_COULDNT_RESOLVE_HOST";
        case CURLE_COULDNT_CONNECT: return "CURLE_COULDNT_CONNECT";
        case CURLE_PARTIAL_FILE: return "CURLE_PARTIAL_FILE";
        case CURLE_WRITE_ERROR: return "CURLE_WRITE_ERROR";
        case CURLE_READ_ERROR: return "CURLE_READ_ERROR";
        case CURLE_OPERATION_TIMEDOUT: return "CURLE_OPERATION_TIMEDOUT";
        case CURLE_SSL_CONNECT_ERROR: return "CURLE_SSL_CONNECT_ERROR";
        case CURLE_ABORTED_BY_CALLBACK: return "CURLE_ABORTED_BY_CALLBACK";
        case CURLE_GOT_NOTHING: return "CURLE_GOT_NOTHING";
        case CURLE_SEND_ERROR: return "CURLE_SEND_ERROR";
        case CURLE_RECV_ERROR: return "CURLE_RECV_ERROR";
        case CURLE_PEER_FAILED_VERIFICATION: return "CURLE_PEER_FAILED_VERIFICATION";
        case CURLE_SSL_CACERT_BADFILE: return "CURLE_SSL_CACERT_BADFILE";
        default: break;
    }
    return "CURLE_" + std::to_string(static_cast<int>(code));
}

}  // namespace s3::http
