#include "storage/transfer_status.h"

#include "storage/json_text.h"
#include "storage/text.h"

#include <algorithm>
#include <cstdio>

namespace {

enum class Shown { kAlways, kForFolders, kForFailures };
enum class Form { kText, kNumber, kJson };

struct NamedField {
    std::string_view name;  // as the JSON names it
    TransferField field;
    Form form;
    Shown shown;
};

// In the order of the JSON object.
constexpr NamedField kFields[] = {
    {"state", TransferField::kState, Form::kText, Shown::kAlways},
    {"bytesDone", TransferField::kBytesDone, Form::kNumber, Shown::kAlways},
    {"bytesTotal", TransferField::kBytesTotal, Form::kNumber, Shown::kAlways},
    {"percent", TransferField::kPercent, Form::kNumber, Shown::kAlways},
    {"secondsElapsed", TransferField::kSecondsElapsed, Form::kNumber, Shown::kAlways},
    {"bytesPerSecond", TransferField::kBytesPerSecond, Form::kNumber, Shown::kAlways},
    {"filesDone", TransferField::kFilesDone, Form::kNumber, Shown::kForFolders},
    {"filesTotal", TransferField::kFilesTotal, Form::kNumber, Shown::kForFolders},
    {"filesSkipped", TransferField::kFilesSkipped, Form::kNumber, Shown::kForFolders},
    {"failed", TransferField::kFailed, Form::kJson, Shown::kForFolders},
    {"ignored", TransferField::kIgnored, Form::kJson, Shown::kForFolders},
    {"message", TransferField::kMessage, Form::kText, Shown::kForFailures},
    {"code", TransferField::kCode, Form::kText, Shown::kForFailures},
    {"source", TransferField::kSource, Form::kText, Shown::kForFailures},
};

int64_t knownTotal(const TransferSnapshot& snapshot) { return std::max<int64_t>(snapshot.bytesTotal, 0); }

int64_t percent(const TransferSnapshot& snapshot) {
    if (snapshot.state == TransferState::kDone) return 100;
    const int64_t total = knownTotal(snapshot);
    if (total == 0) return 0;
    // In two steps, so that no size S3 stores can overflow the product.
    const int64_t done = std::clamp<int64_t>(snapshot.bytesDone, 0, total);
    return done / total * 100 + (done % total) * 100 / total;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

int64_t bytesPerSecond(const TransferSnapshot& snapshot) {
    if (snapshot.secondsElapsed <= 0) return 0;
    return static_cast<int64_t>(static_cast<double>(snapshot.bytesDone) / snapshot.secondsElapsed);
}

bool isFailure(const TransferSnapshot& snapshot) { return snapshot.state == TransferState::kFailed; }

bool isShown(Shown shown, const TransferSnapshot& snapshot) {
    switch (shown) {
        case Shown::kAlways: return true;
        case Shown::kForFolders: return snapshot.files.has_value();
        case Shown::kForFailures: return isFailure(snapshot);
    }
    return false;
}

// problems as a JSON array of objects: the key, and the message under `said`
// (with the code when withCode).
std::string problemsJson(const std::vector<FileProblem>& problems, std::string_view said, bool withCode) {
    std::string json = "[";
    for (const FileProblem& problem : problems) {
        if (json.size() > 1) json += ',';
        json += "{\"key\":" + jsonString(problem.key) + ",\"" + std::string(said) + "\":" + jsonString(problem.message);
        if (withCode) json += ",\"code\":" + jsonString(problem.code);
        json += '}';
    }
    return json + "]";
}

std::string filesText(TransferField field, const FileCounts& files) {
    switch (field) {
        case TransferField::kFilesDone: return std::to_string(files.done);
        case TransferField::kFilesTotal: return std::to_string(files.total);
        case TransferField::kFilesSkipped: return std::to_string(files.unchanged);
        case TransferField::kFailed: return problemsJson(files.failed, "message", true);
        case TransferField::kIgnored: return problemsJson(files.ignored, "reason", false);
        default: return {};
    }
}

}  // namespace

std::string_view stateName(TransferState state) {
    switch (state) {
        case TransferState::kRunning: return "running";
        case TransferState::kDone: return "done";
        case TransferState::kFailed: return "failed";
        case TransferState::kCancelled: return "cancelled";
    }
    return {};
}

std::optional<TransferField> transferFieldNamed(std::string_view name) {
    const std::string lowered = lowerAscii(name);
    for (const NamedField& named : kFields) {
        if (lowerAscii(named.name) == lowered) return named.field;
    }
    return std::nullopt;
}

std::string transferFieldList() {
    std::vector<std::string_view> names;
    for (const NamedField& named : kFields) names.push_back(named.name);
    return namesInWords(names);
}

std::string transferStatusText(TransferField field, const TransferSnapshot& snapshot) {
    switch (field) {
        case TransferField::kState: return std::string(stateName(snapshot.state));
        case TransferField::kBytesDone: return std::to_string(snapshot.bytesDone);
        case TransferField::kBytesTotal: return std::to_string(knownTotal(snapshot));
        case TransferField::kPercent: return std::to_string(percent(snapshot));
        case TransferField::kSecondsElapsed: return seconds(snapshot.secondsElapsed);
        case TransferField::kBytesPerSecond: return std::to_string(bytesPerSecond(snapshot));
        case TransferField::kFilesDone:
        case TransferField::kFilesTotal:
        case TransferField::kFilesSkipped:
        case TransferField::kFailed:
        case TransferField::kIgnored: return snapshot.files ? filesText(field, *snapshot.files) : "";
        case TransferField::kMessage: return isFailure(snapshot) ? snapshot.message : "";
        case TransferField::kCode: return isFailure(snapshot) ? snapshot.code : "";
        case TransferField::kSource: return isFailure(snapshot) ? snapshot.source : "";
    }
    return {};
}

std::string transferStatusJson(const TransferSnapshot& snapshot) {
    std::string json = "{";
    for (const NamedField& named : kFields) {
        if (!isShown(named.shown, snapshot)) continue;
        const std::string value = transferStatusText(named.field, snapshot);
        if (json.size() > 1) json += ',';
        json += jsonString(named.name) + ":" + (named.form == Form::kText ? jsonString(value) : value);
    }
    return json + "}";
}
