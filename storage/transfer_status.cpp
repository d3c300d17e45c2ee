#include "storage/transfer_status.h"

#include "storage/json_text.h"
#include "storage/text.h"

#include <algorithm>
#include <cstdio>

namespace {

struct NamedField {
    std::string_view name;  // as the JSON names it
    TransferField field;
    bool number;  // a JSON number, else a string
};

// In the order of the JSON object; the last three only for a failure.
constexpr NamedField kFields[] = {
    {"state", TransferField::kState, false},
    {"bytesDone", TransferField::kBytesDone, true},
    {"bytesTotal", TransferField::kBytesTotal, true},
    {"percent", TransferField::kPercent, true},
    {"secondsElapsed", TransferField::kSecondsElapsed, true},
    {"bytesPerSecond", TransferField::kBytesPerSecond, true},
    {"message", TransferField::kMessage, false},
    {"code", TransferField::kCode, false},
    {"source", TransferField::kSource, false},
};
constexpr size_t kFieldsOfEveryState = 6;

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

std::string transferStatusText(TransferField field, const TransferSnapshot& snapshot) {
    switch (field) {
        case TransferField::kState: return std::string(stateName(snapshot.state));
        case TransferField::kBytesDone: return std::to_string(snapshot.bytesDone);
        case TransferField::kBytesTotal: return std::to_string(knownTotal(snapshot));
        case TransferField::kPercent: return std::to_string(percent(snapshot));
        case TransferField::kSecondsElapsed: return seconds(snapshot.secondsElapsed);
        case TransferField::kBytesPerSecond: return std::to_string(bytesPerSecond(snapshot));
        case TransferField::kMessage: return isFailure(snapshot) ? snapshot.message : "";
        case TransferField::kCode: return isFailure(snapshot) ? snapshot.code : "";
        case TransferField::kSource: return isFailure(snapshot) ? snapshot.source : "";
    }
    return {};
}

std::string transferStatusJson(const TransferSnapshot& snapshot) {
    const size_t count = isFailure(snapshot) ? std::size(kFields) : kFieldsOfEveryState;
    std::string json = "{";
    for (size_t i = 0; i < count; ++i) {
        const NamedField& named = kFields[i];
        const std::string value = transferStatusText(named.field, snapshot);
        if (i > 0) json += ',';
        json += jsonString(named.name) + ":" + (named.number ? value : jsonString(value));
    }
    return json + "}";
}
