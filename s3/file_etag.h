// Whether a local file holds exactly the bytes an object's ETag stands for,
// without sending anything: how a folder transfer tells an unchanged file.
//
// A single-part object's ETag ("HEX", in quotes as S3 lists it) is the MD5 of
// its bytes. A multipart one ("HEX-N") is the MD5 of its N parts' MD5
// digests, one after another; the file is cut into parts by the rule of
// part_plan.h, so it matches only an object uploaded with those part sizes
// (as uploadFile sends it), and a file of another part count never does. Any
// other ETag (an object encrypted with a KMS key, a shape S3 does not make)
// matches nothing. The file is read in slices from its descriptor (pread),
// never held whole. Pure apart from that read; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "s3/client.h"

namespace s3 {

// value: whether the first `size` bytes of fd match; error: the read failed.
Outcome<bool> fileMatchesEtag(int fd, int64_t size, std::string_view etag);

}  // namespace s3
