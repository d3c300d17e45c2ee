/*
 * Hashes bytes with MD5 through OpenSSL's EVP interface, as a stream or from a range of a file,
 * and turns digests into text and back. A file range is fed slice by slice into an Md5 object,
 * whose digest is then written as base64. In the other direction an ETag loses its quotes and is
 * parsed from hex into the same digest type, so the two can be compared. A failed hash step leaves
 * the digest absent, while a failed read is answered as an error.
 */
#include "s3/content_md5.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "s3/service_error.h"

namespace s3 {
namespace {

// Read in slices: the hash needs no more of the part in memory at once.
constexpr size_t kReadSlice = 256 * 1024;

std::string base64(const Md5Digest& digest) {
    // Base64 writes 4 characters for each 3 bytes begun, so 16 bytes give 4 * 6 = 24; the extra
    // byte holds the NUL that EVP_EncodeBlock appends.
    unsigned char out[4 * ((sizeof(Md5Digest) + 2) / 3) + 1] = {};
    const int length = EVP_EncodeBlock(out, digest.data(), static_cast<int>(digest.size()));
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(std::max(length, 0)));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The ETag of an encrypted object is no MD5 of its bytes.
bool encryptedWithAKey(const ObjectInfo& object) {
    return object.serverSideEncryption.rfind("aws:kms", 0) == 0 || object.customerKeyEncryption;
}

}  // namespace

Md5::Md5() : m_context(EVP_MD_CTX_new()) { reset(); }

void Md5::reset() {
    m_usable = m_context && EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr) == 1;
}

void Md5::update(const char* data, size_t size) {
    // A failure sticks: later pieces are skipped and finish() answers nothing until a reset()
    // succeeds.
    if (m_usable) m_usable = EVP_DigestUpdate(m_context.get(), data, size) == 1;
}

std::optional<Md5Digest> Md5::finish() {
    Md5Digest digest{};
    unsigned int size = 0;
    if (!m_usable || EVP_DigestFinal_ex(m_context.get(), digest.data(), &size) != 1 || size != digest.size()) {
        return std::nullopt;
    }
    m_usable = false;  // until reset()
    return digest;
}

int addFileRange(Md5& md5, const FileRange& range) {
    std::vector<char> slice(static_cast<size_t>(std::min<int64_t>(range.length, kReadSlice)));
    for (int64_t done = 0; done < range.length;) {
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(range.length - done, kReadSlice));
        const ssize_t got = ::pread(range.fd, slice.data(), wanted, range.offset + done);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes is the end of the file and sets no errno, hence ENODATA. A short read
        // is no error; the loop goes on from where it stopped.
        if (got <= 0) return got < 0 ? errno : ENODATA;
        md5.update(slice.data(), static_cast<size_t>(got));
        done += got;
    }
    return 0;
}

Outcome<std::string> contentMd5Of(const FileRange& range) {
    Md5 md5;
    if (const int error = addFileRange(md5, range)) {
        return {{}, requestError("InvalidFile", error == ENODATA ? std::string("The file became shorter while it was sent.")
                                                                 : std::string("The file could not be read: ") +
                                                                       std::strerror(error))};
    }
    const auto digest = md5.finish();
    return {digest ? base64(*digest) : std::string(), {}};
}

std::optional<Md5Digest> digestOfHex(std::string_view hex) {
    Md5Digest digest{};
    // The ETag of a multipart upload, 32 digits and "-2" for example, has 34 characters and is
    // turned away here.
    if (hex.size() != 2 * digest.size()) return std::nullopt;
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

std::optional<Md5Digest> etagDigest(const ObjectInfo& object) {
    const std::string& etag = object.etag;
    // The size check comes first because a lone quote would pass as both front and back, and
    // size() - 2 would then wrap around.
    if (encryptedWithAKey(object) || etag.size() < 2 || etag.front() != '"' || etag.back() != '"') {
        return std::nullopt;
    }
    return digestOfHex(std::string_view(etag).substr(1, etag.size() - 2));
}

}  // namespace s3
