// How an HTTP exchange becomes an s3::Error.
//
// A transport failure gives libcurl's code name and words. An answer outside
// 2xx gives the Error document's Code and Message; where the service sends
// no Message (HEAD answers have no body, RGW sends an empty one) the message
// is "CODE (HTTP n)", the code taken from the status when there is no
// document ("NotFound (HTTP 404)"). Some calls (CopyObject,
// CompleteMultipartUpload) can fail inside a 200 answer: with
// errorDocumentIn2xx an Error document in a 2xx answer is a failure too.
// An exchange abandoned by its cancel flag is canceledError(), whatever
// libcurl said. Pure functions.
#pragma once

#include <string>

#include "s3/client.h"
#include "s3/http.h"

namespace s3 {

Error errorFromResponse(const http::Response& response, bool errorDocumentIn2xx);

// The code given to an error answer without a document: "NotFound" for 404,
// "Forbidden" for 403, ...; empty for a status without a usual name.
std::string codeForStatus(long status);

// An error of Kind::Request: nothing was sent.
Error requestError(std::string code, std::string message);

// What a request or transfer stopped by its cancel flag answers (Kind::Request).
Error canceledError();
bool isCanceledError(const Error& error);

// The local side of a transfer failed: `what` and the system's words for errno.
Error localFileError(std::string code, const std::string& what, int errorNumber);

}  // namespace s3
