// The one JSON document the S3 layer reads: a flat object whose members
// are strings, numbers, true, false or null (the instance metadata
// service's credentials).
//
// parseFlatObject answers the string members by name, escapes decoded
// (\uXXXX, surrogate pairs included, as UTF-8); other scalar members are
// checked and left out. Nested objects or arrays, a name given twice, text
// after the object, a bad escape or a raw control character in a string are
// refused (nullopt): the document is small and fixed in shape, so anything
// else is not it. Pure function.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace s3::json {

std::optional<std::map<std::string, std::string>> parseFlatObject(std::string_view text);

}  // namespace s3::json
