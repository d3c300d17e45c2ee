// Fields of the status JSON of STVN_TransferStatus, read the plain way a
// test needs: a number by its name, the state.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace storage_test {

// A number field of the status JSON; -1 when it is not there.
inline int64_t numberField(const std::string& json, const std::string& name) {
    const size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos) return -1;
    return std::strtoll(json.c_str() + at + name.size() + 3, nullptr, 10);
}

// "(the whole answer)" when it holds no state: an error answer shows as it is.
inline std::string stateOf(const std::string& json) {
    const std::string field = "\"state\":\"";
    const size_t at = json.find(field);
    if (at == std::string::npos) return "(" + json + ")";
    return json.substr(at + field.size(), json.find('"', at + field.size()) - at - field.size());
}

}  // namespace storage_test
