// The options text of the object functions: "key=value" items split at ";".
//
// parseObjectOptions reads these keys, whatever their case, each at most once:
//   contenttype=TYPE    the object's Content-Type (else the file name's, see
//                       content_types.h)
//   disposition=TEXT    Content-Disposition ("attachment", "inline")
//   cachecontrol=TEXT   Cache-Control ("max-age=3600")
//   meta-NAME=VALUE     user metadata, sent as x-amz-meta-NAME; NAME is an
//                       HTTP token and is kept lower-case, as S3 keeps it
//   storageclass=CLASS  one of S3's storage classes (STANDARD, STANDARD_IA, ...)
//   sse=AES256 | sse=aws:kms   server-side encryption; kmskeyid=ID names the
//                       KMS key and needs sse=aws:kms
//   acl=NAME            a canned ACL (private, public-read, ...)
//   filename=NAME       the file name a downloaded container gets
//   script=NAME         the FileMaker script to run when a background
//                       transfer ends; file=FILE names its file (needs
//                       script=; else the calling file's)
//   parallel=N          the files a folder transfer moves at once, a whole
//                       number from 1 to kMaxParallelFiles
//   skipexisting=1|0    a folder transfer leaves files that already match
//                       as they are
// A value is everything after the first "=" up to the next ";", without the
// blanks around it. A value that holds ";" is written in double quotes
// (disposition="attachment; filename=a.pdf"); inside them \" stands for a
// quote and \\ for a backslash, as FileMaker's Quote() writes them. Blanks
// around keys are dropped, and so are empty items ("a=1;;b=2;"). Names S3
// knows (storage class, sse, acl) match whatever their case and are kept as
// S3 spells them. Header values must be printable ASCII: S3 takes nothing
// else in a header unencoded, so a letter outside ASCII is refused rather
// than guessed at (filename, script and file, which are no headers, may
// hold any letter).
//
// One bad item refuses the whole text, before anything is sent: `error`
// then names the item and why (an unknown key, an item without "=", a key
// given twice, an empty value, a quote left open, a control character such
// as a line break, a letter outside ASCII in a header value, a metadata name
// that is no HTTP token, an unknown storage class, sse or acl, kmskeyid
// without sse=aws:kms, file without script, a parallel or skipexisting
// value outside its range), quoting at most a short piece of it.
//
// Each function takes only the keys that mean something to it:
// firstKeyNotIn names the first key given outside its list (an empty list
// takes no key at all).
//
// uploadHeadersFor gives the headers an upload of a file of that name
// sends: the options' own, with the type of the name's extension when they
// name none. Pure functions.
#pragma once

#include "s3/upload_headers.h"
#include "storage/text.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kDefaultParallelFiles = 16;
inline constexpr int kMaxParallelFiles = 64;

struct ObjectOptions {
    s3::UploadHeaders headers;      // as they are sent; a member left empty was not given
    std::string fileName;           // filename=; empty: not given
    std::string script;             // script=; empty: not given
    std::string scriptFile;         // file=; empty: not given
    int parallel = kDefaultParallelFiles;
    bool skipExisting = false;
    std::vector<std::string> keys;  // the keys given, lower-cased, in text order ("meta-author")
    std::string error;              // non-empty: the text is refused, and why

    bool valid() const { return error.empty(); }
};

// Absent or empty options give no options.
ObjectOptions parseObjectOptions(const OptionalText& options);

// "meta-" in `allowed` takes every metadata key. Empty: no key is allowed.
std::string firstKeyNotIn(const ObjectOptions& options, std::span<const std::string_view> allowed);

s3::UploadHeaders uploadHeadersFor(const ObjectOptions& options, std::string_view fileName);
