#include "s3/xml.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

namespace s3::xml {
namespace {

constexpr const char* kNamespace = "http://s3.amazonaws.com/doc/2006-03-01/";

// Element names compared without any "prefix:", so a document with or
// without the S3 namespace (default or prefixed) reads the same.
bool hasLocalName(const pugi::xml_node& node, const char* name) {
    const char* full = node.name();
    const char* colon = std::strrchr(full, ':');
    return std::strcmp(colon ? colon + 1 : full, name) == 0;
}

pugi::xml_node child(const pugi::xml_node& parent, const char* name) {
    for (pugi::xml_node node : parent.children()) {
        if (node.type() == pugi::node_element && hasLocalName(node, name)) return node;
    }
    return {};
}

std::string text(const pugi::xml_node& parent, const char* name) { return child(parent, name).child_value(); }

template <typename Visit>
void forEachChild(const pugi::xml_node& parent, const char* name, Visit visit) {
    for (pugi::xml_node node : parent.children()) {
        if (node.type() == pugi::node_element && hasLocalName(node, name)) visit(node);
    }
}

// The document element when the body is well-formed XML with that root.
// A key made only of blanks keeps its blanks (parse_ws_pcdata_single).
class Document {
public:
    Document(std::string_view body, const char* rootName) {
        const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
        if (!m_doc.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8)) return;
        pugi::xml_node root = m_doc.document_element();
        if (root && hasLocalName(root, rootName)) m_root = root;
    }
    explicit operator bool() const { return static_cast<bool>(m_root); }
    const pugi::xml_node& root() const { return m_root; }

private:
    pugi::xml_document m_doc;
    pugi::xml_node m_root;
};

std::optional<int64_t> parseSize(const std::string& digits) {
    int64_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [last, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc() || last != end || value < 0) return std::nullopt;
    return value;
}

std::optional<Object> parseContents(const pugi::xml_node& node) {
    Object object;
    object.key = text(node, "Key");
    object.lastModified = text(node, "LastModified");
    object.etag = text(node, "ETag");
    object.storageClass = text(node, "StorageClass");
    const std::optional<int64_t> size = parseSize(text(node, "Size"));
    if (!size) return std::nullopt;
    object.size = *size;
    if (pugi::xml_node owner = child(node, "Owner")) {
        object.hasOwner = true;
        object.ownerId = text(owner, "ID");
        object.ownerDisplayName = text(owner, "DisplayName");
    }
    return object;
}

std::optional<std::string> etagOf(std::string_view body, const char* rootName) {
    Document doc(body, rootName);
    if (!doc) return std::nullopt;
    return text(doc.root(), "ETag");
}

std::string element(const char* name, std::string_view value) {
    return std::string("<") + name + ">" + escape(value) + "</" + name + ">";
}

std::string document(const char* rootName, const std::string& content) {
    return std::string("<") + rootName + " xmlns=\"" + kNamespace + "\">" + content + "</" + rootName + ">";
}

}  // namespace

std::optional<ErrorBody> parseError(std::string_view body) {
    Document doc(body, "Error");
    if (!doc) return std::nullopt;
    return ErrorBody{text(doc.root(), "Code"), text(doc.root(), "Message"), text(doc.root(), "RequestId")};
}

std::optional<ErrorBody> parseErrorResponse(std::string_view body) {
    Document doc(body, "ErrorResponse");
    if (!doc) return std::nullopt;
    const pugi::xml_node error = child(doc.root(), "Error");
    if (!error) return std::nullopt;
    return ErrorBody{text(error, "Code"), text(error, "Message"), text(doc.root(), "RequestId")};
}

std::optional<RoleCredentials> parseAssumeRoleResponse(std::string_view body) {
    Document doc(body, "AssumeRoleResponse");
    if (!doc) return std::nullopt;
    const pugi::xml_node credentials = child(child(doc.root(), "AssumeRoleResult"), "Credentials");
    RoleCredentials role{text(credentials, "AccessKeyId"), text(credentials, "SecretAccessKey"),
                         text(credentials, "SessionToken"), text(credentials, "Expiration")};
    if (role.accessKeyId.empty() || role.secretAccessKey.empty() || role.sessionToken.empty() ||
        role.expiration.empty()) {
        return std::nullopt;
    }
    return role;
}

std::optional<std::vector<Bucket>> parseListAllMyBucketsResult(std::string_view body) {
    Document doc(body, "ListAllMyBucketsResult");
    if (!doc) return std::nullopt;
    std::vector<Bucket> buckets;
    forEachChild(child(doc.root(), "Buckets"), "Bucket", [&](const pugi::xml_node& node) {
        buckets.push_back({text(node, "Name"), text(node, "CreationDate")});
    });
    return buckets;
}

std::optional<ListObjectsV2Result> parseListBucketResult(std::string_view body) {
    Document doc(body, "ListBucketResult");
    if (!doc) return std::nullopt;
    ListObjectsV2Result result;
    bool wellFormed = true;
    forEachChild(doc.root(), "Contents", [&](const pugi::xml_node& node) {
        std::optional<Object> object = parseContents(node);
        if (object) result.objects.push_back(std::move(*object));
        wellFormed = wellFormed && object.has_value();
    });
    if (!wellFormed) return std::nullopt;
    forEachChild(doc.root(), "CommonPrefixes",
                 [&](const pugi::xml_node& node) { result.commonPrefixes.push_back(text(node, "Prefix")); });
    result.isTruncated = text(doc.root(), "IsTruncated") == "true";
    result.nextContinuationToken = text(doc.root(), "NextContinuationToken");
    return result;
}

std::optional<std::string> parseInitiateMultipartUploadResult(std::string_view body) {
    Document doc(body, "InitiateMultipartUploadResult");
    if (!doc) return std::nullopt;
    std::string uploadId = text(doc.root(), "UploadId");
    if (uploadId.empty()) return std::nullopt;
    return uploadId;
}

std::optional<std::string> parseCompleteMultipartUploadResult(std::string_view body) {
    return etagOf(body, "CompleteMultipartUploadResult");
}

std::optional<std::string> parseCopyObjectResult(std::string_view body) { return etagOf(body, "CopyObjectResult"); }

std::string createBucketConfiguration(const std::string& locationConstraint) {
    return document("CreateBucketConfiguration", element("LocationConstraint", locationConstraint));
}

std::string completeMultipartUpload(const std::vector<CompletedPart>& parts) {
    std::string content;
    for (const CompletedPart& part : parts) {
        content += "<Part>" + element("PartNumber", std::to_string(part.partNumber)) + element("ETag", part.etag) +
                   "</Part>";
    }
    return document("CompleteMultipartUpload", content);
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace s3::xml
