#include "s3/upload_headers.h"

#include <algorithm>
#include <string_view>

namespace s3 {
namespace {

bool isTokenCharacter(unsigned char c) {
    constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::vector<HeaderField> uploadHeaderFields(const UploadHeaders& headers) {
    std::vector<HeaderField> fields;
    const auto add = [&fields](std::string name, const std::string& value) {
        if (!value.empty()) fields.push_back({std::move(name), value});
    };
    add("Content-Type", headers.contentType.empty() ? kDefaultContentType : headers.contentType);
    add("Content-Disposition", headers.contentDisposition);
    add("Cache-Control", headers.cacheControl);
    for (const auto& [name, value] : headers.metadata) {
        fields.push_back({kMetadataPrefix + name, value});
    }
    add("x-amz-storage-class", headers.storageClass);
    add("x-amz-server-side-encryption", headers.serverSideEncryption);
    add("x-amz-server-side-encryption-aws-kms-key-id", headers.kmsKeyId);
    add("x-amz-acl", headers.acl);
    return fields;
}

bool isHeaderToken(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return isTokenCharacter(static_cast<unsigned char>(c));
    });
}

bool hasControlCharacter(std::string_view value) {
    return std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool canBeSent(const std::vector<HeaderField>& fields) {
    return std::all_of(fields.begin(), fields.end(), [](const HeaderField& field) {
        return isHeaderToken(field.name) && !hasControlCharacter(field.value);
    });
}

}  // namespace s3
