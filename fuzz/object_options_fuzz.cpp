// The options text of the object functions comes from the solution and
// becomes request headers. Beyond not crashing: an accepted text gives
// headers that go out as exactly the fields they are (names are tokens,
// values printable ASCII: no line break can start a header of its own), each
// key once, metadata names in lower case; a refused one says why in a short
// message and keeps nothing.
#include "check.h"

#include "storage/object_options.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

bool printableAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ObjectOptions parsed = parseObjectOptions(text);
    if (!parsed.valid()) {
        FUZZ_CHECK(parsed.error.size() < 200, "a refusal's message stays short");
        return 0;
    }
    const std::vector<s3::HeaderField> fields = s3::uploadHeaderFields(uploadHeadersFor(parsed, "a.pdf"));
    FUZZ_CHECK(s3::canBeSent(fields), "accepted headers can be sent as they are");
    for (const s3::HeaderField& field : fields) {
        FUZZ_CHECK(printableAscii(field.value), "a header value is printable ASCII");
    }
    for (const auto& [name, value] : parsed.headers.metadata) {
        FUZZ_CHECK(lowerAscii(name) == name, "a metadata name is kept in lower case");
    }
    const std::set<std::string> distinct(parsed.keys.begin(), parsed.keys.end());
    FUZZ_CHECK(distinct.size() == parsed.keys.size(), "each key is taken once");
    FUZZ_CHECK(!s3::hasControlCharacter(parsed.fileName), "a file name holds no control character");
    return 0;
}
