// MD5 of bodies: the Content-MD5 an upload sends with each body, and the
// check of a download against an ETag that is the object's MD5.
//
// Md5 takes a stream's bytes in pieces (update) and answers the digest
// (finish); reset() starts again, as for a retried answer. One object per
// stream, one thread at a time. contentMd5Of() reads a range of a file
// and answers its Content-MD5 value (base64 of the digest), for a
// body then sent from the same range; the server refuses a body that does
// not match it. etagDigest() answers the digest an object's ETag stands
// for, or nothing when the ETag is not an MD5 of the bytes: a multipart
// ETag ("...-N") or one of another shape, and any object encrypted with a
// KMS or customer key, whose ETag S3 computes otherwise.
// Where the crypto library offers no MD5 (a FIPS-only build), finish()
// answers nothing and contentMd5Of() the empty text: no check is made.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "s3/client.h"

namespace s3 {

using Md5Digest = std::array<unsigned char, 16>;

class Md5 {
public:
    Md5();
    void reset();
    void update(const char* data, size_t size);
    std::optional<Md5Digest> finish();

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_context;
    bool m_usable = false;
};

// Hashes a range of a file (pread, in slices). 0 when done, else the errno
// of the failed read, ENODATA when the file ended before the range did.
int addFileRange(Md5& md5, const FileRange& range);

Outcome<std::string> contentMd5Of(const FileRange& range);

// The digest written as 32 hex digits, in either case; nothing for any other text.
std::optional<Md5Digest> digestOfHex(std::string_view hex);

std::optional<Md5Digest> etagDigest(const ObjectInfo& object);

}  // namespace s3
