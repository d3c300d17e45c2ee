// What STVN_HeadObject answers for one HEAD answer.
//
// An object is described by the s3::ObjectInfo of its HEAD answer, or by
// nullopt when there is no such object. headJson gives the whole
// description as one JSON object, in this order: exists (true/false), size
// (a number), etag (as S3 sends it, quotes included, as a listing shows it),
// contentType, lastModified (ISO 8601 UTC, "2024-03-05T14:07:09Z"),
// storageClass ("STANDARD" when S3 names none, as it does for that class),
// serverSideEncryption ("" for none) and metadata (an object of the
// x-amz-meta- values by their lower-case names); a missing object is
// {"exists":false}. headPropertyNamed reads a property name, whatever its
// case: one of those names, or meta-NAME for one metadata value; headText
// gives that property as text: exists "1" or "0", metadata its JSON object,
// a metadata value not there, and every property but exists of a missing
// object, the empty text. isoUtcFromHttpDate turns an HTTP date
// ("Tue, 05 Mar 2024 14:07:09 GMT") into ISO 8601, the empty text when it
// is no such date. Pure functions.
#pragma once

#include "s3/client.h"

#include <optional>
#include <string>
#include <string_view>

enum class HeadField {
    kExists, kSize, kETag, kContentType, kLastModified, kStorageClass, kServerSideEncryption, kMetadata,
    kMetadataValue
};

struct HeadProperty {
    HeadField field;
    std::string metadataName;  // kMetadataValue: the NAME of meta-NAME, lower-cased
};

std::optional<HeadProperty> headPropertyNamed(std::string_view name);
// Every property name, for a message: "exists, size, ... metadata or meta-NAME".
std::string headPropertyList();

std::string headJson(const std::optional<s3::ObjectInfo>& object);
std::string headText(const HeadProperty& property, const std::optional<s3::ObjectInfo>& object);

std::string isoUtcFromHttpDate(std::string_view httpDate);
