#include "s3/service_error.h"

#include <cstring>

#include "s3/xml.h"

namespace s3 {
namespace {

Error serviceError(long status, std::string code, std::string message) {
    Error error;
    error.kind = Error::Kind::Service;
    error.httpStatus = static_cast<int>(status);
    error.code = std::move(code);
    const std::string httpText = "HTTP " + std::to_string(status);
    if (!message.empty()) {
        error.message = std::move(message);
    } else if (!error.code.empty()) {
        error.message = error.code + " (" + httpText + ")";
    } else {
        error.message = httpText;
    }
    return error;
}

}  // namespace

std::string codeForStatus(long status) {
    switch (status) {
        case 301: return "PermanentRedirect";
        case 304: return "NotModified";
        case 400: return "BadRequest";
        case 403: return "Forbidden";
        case 404: return "NotFound";
        case 405: return "MethodNotAllowed";
        case 409: return "Conflict";
        case 412: return "PreconditionFailed";
        case 416: return "InvalidRange";
        case 500: return "InternalError";
        case 501: return "NotImplemented";
        case 503: return "ServiceUnavailable";
        default: return {};
    }
}

Error errorFromResponse(const http::Response& response, bool errorDocumentIn2xx) {
    if (response.canceled) return canceledError();
    if (response.transport != CURLE_OK) {
        Error error;
        error.kind = Error::Kind::Transport;
        error.httpStatus = static_cast<int>(response.status);
        error.code = http::curlCodeName(response.transport);
        error.message = response.transportMessage;
        return error;
    }
    const bool success = response.status >= 200 && response.status < 300;
    if (success && !errorDocumentIn2xx) return {};
    const auto document = xml::parseError(response.body);
    if (success) {
        return document ? serviceError(response.status, document->code, document->message) : Error{};
    }
    if (document && !document->code.empty()) return serviceError(response.status, document->code, document->message);
    return serviceError(response.status, codeForStatus(response.status), {});
}

Error requestError(std::string code, std::string message) {
    Error error;
    error.kind = Error::Kind::Request;
    error.code = std::move(code);
    error.message = std::move(message);
    return error;
}

Error canceledError() { return requestError("Canceled", "The transfer was canceled."); }

bool isCanceledError(const Error& error) { return error.kind == Error::Kind::Request && error.code == "Canceled"; }

Error localFileError(std::string code, const std::string& what, int errorNumber) {
    Error error;
    error.kind = Error::Kind::Transport;
    error.code = std::move(code);
    error.message = what + ": " + std::strerror(errorNumber);
    return error;
}

}  // namespace s3
