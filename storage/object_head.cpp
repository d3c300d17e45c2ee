/*
 * Turns the answer to a HEAD request into text, as one JSON object or one property at a time. A
 * property name is first resolved by headPropertyNamed, and the HeadProperty it gives goes to
 * headText together with the object. Both outputs draw on fieldText for a field's plain text;
 * headJson reaches it through fieldJson, which decides whether that text still needs JSON quotes.
 * The table kFields ties names to fields and drives the lookup, the list of names and the JSON.
 * Nothing is kept between calls.
 */
#include "storage/object_head.h"

#include "storage/json_text.h"
#include "storage/text.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

// In lower case, because it is compared with a name already lowered.
constexpr std::string_view kMetadataProperty = "meta-";

// A row added to kFields shows up in the lookup, the list of names and the JSON at once; its field
// then needs a case in fieldText.
struct NamedField {
    std::string_view name;  // as the JSON names it
    HeadField field;
};

// In the order of the JSON object.
constexpr NamedField kFields[] = {
    {"exists", HeadField::kExists},
    {"size", HeadField::kSize},
    {"etag", HeadField::kETag},
    {"contentType", HeadField::kContentType},
    {"lastModified", HeadField::kLastModified},
    {"storageClass", HeadField::kStorageClass},
    {"serverSideEncryption", HeadField::kServerSideEncryption},
    {"metadata", HeadField::kMetadata},
};

std::string metadataJson(const s3::ObjectInfo& object) {
    std::string json = "{";
    for (const auto& [name, value] : object.metadata) {
        // A size above 1 means a pair already follows the opening brace, so the first pair gets no
        // comma. No metadata gives {}.
        if (json.size() > 1) json += ',';
        json += jsonString(name) + ":" + jsonString(value);
    }
    return json + "}";
}

// A field of an object that is there, as text.
std::string fieldText(HeadField field, const s3::ObjectInfo& object) {
    switch (field) {
        case HeadField::kExists: return "1";
        case HeadField::kSize: return std::to_string(object.contentLength);
        case HeadField::kETag: return object.etag;
        case HeadField::kContentType: return object.contentType;
        case HeadField::kLastModified: return isoUtcFromHttpDate(object.lastModified);
        case HeadField::kStorageClass: return object.storageClass.empty() ? "STANDARD" : object.storageClass;
        case HeadField::kServerSideEncryption: return object.serverSideEncryption;
        case HeadField::kMetadata: return metadataJson(object);
        // This field needs a metadata name, which is not passed in here; headText looks such a
        // value up itself and does not come this way.
        case HeadField::kMetadataValue: break;
    }
    return {};
}

// The field as a JSON value: true, a number, an object or a string.
std::string fieldJson(HeadField field, const s3::ObjectInfo& object) {
    switch (field) {
        case HeadField::kExists: return "true";
        case HeadField::kSize:
        // Both texts are JSON already, bare digits and a finished object; quoting them would turn
        // them into strings.
        case HeadField::kMetadata: return fieldText(field, object);
        default: return jsonString(fieldText(field, object));
    }
}

int monthNumber(std::string_view name) {
    constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (kMonths[i] == name) return static_cast<int>(i) + 1;
    }
    // 0 is no month, and isoUtcFromHttpDate refuses the date on it. The comparison is exact, so
    // "mar" ends here too.
    return 0;
}

}  // namespace

std::optional<HeadProperty> headPropertyNamed(std::string_view name) {
    const std::string lowered = lowerAscii(name);
    // "Meta-Author" gives kMetadataValue with the name "author". A bare "meta-" fails the length
    // test, matches no row below either, and so is unknown.
    if (lowered.starts_with(kMetadataProperty) && lowered.size() > kMetadataProperty.size()) {
        return HeadProperty{HeadField::kMetadataValue, lowered.substr(kMetadataProperty.size())};
    }
    for (const NamedField& named : kFields) {
        // The table's names hold capitals (contentType), so both sides are lowered.
        if (lowerAscii(named.name) == lowered) return HeadProperty{named.field, {}};
    }
    return std::nullopt;
}

std::string headPropertyList() {
    std::vector<std::string_view> names;
    for (const NamedField& named : kFields) names.push_back(named.name);
    names.push_back("meta-NAME");
    return namesInWords(names);
}

std::string headJson(const std::optional<s3::ObjectInfo>& object) {
    if (!object) return R"({"exists":false})";
    std::string json = "{";
    for (const NamedField& named : kFields) {
        if (json.size() > 1) json += ',';
        json += jsonString(named.name) + ":" + fieldJson(named.field, *object);
    }
    return json + "}";
}

std::string headText(const HeadProperty& property, const std::optional<s3::ObjectInfo>& object) {
    if (!object) return property.field == HeadField::kExists ? "0" : "";
    if (property.field != HeadField::kMetadataValue) return fieldText(property.field, *object);
    const auto found = object->metadata.find(property.metadataName);
    return found == object->metadata.end() ? std::string() : found->second;
}

std::string isoUtcFromHttpDate(std::string_view httpDate) {
    // IMF-fixdate, the one form S3 sends: "Tue, 05 Mar 2024 14:07:09 GMT".
    const std::string text(httpDate);
    // Room for the three letters that %3[A-Za-z] takes at most, and the NUL it adds.
    std::array<char, 4> weekday{};
    std::array<char, 4> month{};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // %n does not count as a conversion, so a full match answers 7. consumed stays 0 unless the
    // text matched through "GMT", and the comparison with the size also refuses anything after it:
    // the sample above consumes 29 of its 29 characters.
    if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", weekday.data(), &day,
                    month.data(), &year, &hour, &minute, &second, &consumed) != 7 ||
        static_cast<size_t>(consumed) != text.size()) {
        return {};
    }
    const int monthOfYear = monthNumber(month.data());
    // %d accepts a sign, hence the lower bounds. Second 60 lets a leap second through.
    const bool inRange = monthOfYear > 0 && day >= 1 && day <= 31 && year >= 0 && hour >= 0 && hour <= 23 &&
                         minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
    if (!inRange) return {};
    std::array<char, 32> iso{};
    std::snprintf(iso.data(), iso.size(), "%04d-%02d-%02dT%02d:%02d:%02dZ", year, monthOfYear, day, hour, minute,
                  second);
    return iso.data();
}
