#include "tests/s3/client/fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace s3_client_test {
namespace {

constexpr auto kStallLimit = std::chrono::seconds(10);

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool sendAll(int socket, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads one request (head and Content-Length body) from the socket; false
// when the peer closed or the server stops.
bool readRequest(int socket, std::string& pending, RecordedRequest& request) {
    char buffer[65536];
    const auto fill = [&]() {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
        return true;
    };
    size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        if (!fill()) return false;
    }
    const std::string head = pending.substr(0, headEnd);
    pending.erase(0, headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t firstSpace = requestLine.find(' ');
    const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t valueStart = line.find_first_not_of(' ', colon + 1);
        request.headers[lowerCase(line.substr(0, colon))] =
            valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    }
    const auto length = request.headers.find("content-length");
    const size_t bodySize = length == request.headers.end() ? 0 : std::stoul(length->second);
    while (pending.size() < bodySize) {
        if (!fill()) return false;
    }
    request.body = pending.substr(0, bodySize);
    pending.erase(0, bodySize);
    return true;
}

// framing: the header line that says where the body ends.
std::string answerHead(const ScriptedAnswer& answer, const std::string& framing) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\n" + framing;
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

bool declaresLength(const ScriptedAnswer& answer) {
    return std::any_of(answer.headers.begin(), answer.headers.end(),
                       [](const auto& header) { return lowerCase(header.first) == "content-length"; });
}

// The head and body as they go on the wire; a cut body is announced 100
// bytes longer than it is, or as long as the answer's own Content-Length.
std::string wireAnswer(const ScriptedAnswer& answer, bool head) {
    const std::string body = head ? std::string() : answer.body;
    if (answer.kind == ScriptedAnswer::Kind::CutBody && declaresLength(answer)) return answerHead(answer, "") + body;
    if (answer.kind == ScriptedAnswer::Kind::Chunked) {
        std::ostringstream chunks;
        if (!body.empty()) chunks << std::hex << body.size() << "\r\n" << body << "\r\n";
        return answerHead(answer, "Transfer-Encoding: chunked\r\n") + chunks.str() + "0\r\n\r\n";
    }
    const size_t advertised = answer.body.size() + (answer.kind == ScriptedAnswer::Kind::CutBody ? 100 : 0);
    return answerHead(answer, "Content-Length: " + std::to_string(advertised) + "\r\n") + body;
}

// What S3 answers for a body that is not what its Content-MD5 says.
ScriptedAnswer checkedDigest(const RecordedRequest& request, ScriptedAnswer answer) {
    const auto md5 = request.headers.find("content-md5");
    if (md5 == request.headers.end() || md5->second == base64Md5(request.body)) return answer;
    return {400, "<Error><Code>BadDigest</Code><Message>The Content-MD5 you specified did not match what we "
                 "received.</Message></Error>"};
}

}  // namespace

std::string base64Md5(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    unsigned char encoded[64] = {};
    const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
}

std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

FaultServer::FaultServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the fault server cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FaultServer::~FaultServer() { stop(); }

void FaultServer::stop() {
    if (m_stopping.exchange(true)) return;
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listener);
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(m_lock);
        for (int socket : m_sockets) ::shutdown(socket, SHUT_RDWR);
        workers.swap(m_workers);
    }
    for (auto& worker : workers) worker.join();
}

void FaultServer::script(std::vector<ScriptedAnswer> answers) {
    std::lock_guard guard(m_lock);
    m_script = std::move(answers);
    m_nextAnswer = 0;
}

void FaultServer::onRequest(std::function<void(const RecordedRequest&)> hook) {
    std::lock_guard guard(m_lock);
    m_hook = std::move(hook);
}

std::vector<RecordedRequest> FaultServer::requests() const {
    std::lock_guard guard(m_lock);
    return m_requests;
}

void FaultServer::acceptLoop() {
    while (!m_stopping) {
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) return;
        ++m_connections;
        std::lock_guard guard(m_lock);
        m_sockets.push_back(socket);
        m_workers.emplace_back([this, socket] { serve(socket); });
    }
}

ScriptedAnswer FaultServer::nextAnswer() {
    std::lock_guard guard(m_lock);
    return m_nextAnswer < m_script.size() ? m_script[m_nextAnswer++] : ScriptedAnswer{};
}

void FaultServer::record(RecordedRequest request) {
    std::function<void(const RecordedRequest&)> hook;
    {
        std::lock_guard guard(m_lock);
        hook = m_hook;
        m_requests.push_back(request);
    }
    if (hook) hook(request);  // unlocked: it may hold its connection's answer back
}

void FaultServer::serve(int socket) {
    std::string pending;
    RecordedRequest request;
    while (!m_stopping && readRequest(socket, pending, request)) {
        const bool head = request.method == "HEAD";
        ScriptedAnswer answer = nextAnswer();
        if (answer.kind == ScriptedAnswer::Kind::DamageRequestBody && !request.body.empty()) request.body[0] ^= 0x01;
        answer = checkedDigest(request, std::move(answer));
        record(std::move(request));
        request = {};
        if (answer.kind == ScriptedAnswer::Kind::NoAnswer) break;
        if (answer.kind == ScriptedAnswer::Kind::Stall) {
            pollfd waiting{socket, POLLIN, 0};
            ::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kStallLimit).count()));
            break;
        }
        if (!sendAll(socket, wireAnswer(answer, head)) || answer.kind == ScriptedAnswer::Kind::CutBody) break;
    }
    std::lock_guard guard(m_lock);  // stop() must not shut down a number that is reused
    m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), socket), m_sockets.end());
    ::close(socket);
}

}  // namespace s3_client_test
