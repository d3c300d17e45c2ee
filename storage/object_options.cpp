/*
 * Reads the options text of the object functions into an ObjectOptions and checks it on the way.
 * parseObjectOptions walks the text: scanItem cuts out one item and says where the next starts,
 * takeItem refuses malformed, repeated and empty ones, and take stores the value in the member its
 * key stands for. Problems travel back as message texts, an empty one meaning success, and the
 * first one ends the walk. Rules that involve two keys are checked after the last item. The keys
 * taken are recorded, so that firstKeyNotIn can later tell a caller which of them it does not
 * accept.
 */
#include "storage/object_options.h"

#include "storage/content_types.h"

#include <algorithm>
#include <optional>
#include <span>

namespace {

constexpr std::string_view kMetadataKey = "meta-";
constexpr std::string_view kAwsKms = "aws:kms";

// These tables hold the spelling that is stored and sent; knownName compares without regard to
// case and answers the entry from here.
constexpr std::string_view kStorageClasses[] = {
    "STANDARD",    "REDUCED_REDUNDANCY", "STANDARD_IA", "ONEZONE_IA", "INTELLIGENT_TIERING",
    "GLACIER",     "DEEP_ARCHIVE",       "OUTPOSTS",    "GLACIER_IR", "SNOW",
    "EXPRESS_ONEZONE"};
constexpr std::string_view kEncryptions[] = {"AES256", kAwsKms};
constexpr std::string_view kCannedAcls[] = {
    "private",           "public-read",       "public-read-write",        "authenticated-read",
    "bucket-owner-read", "bucket-owner-full-control", "aws-exec-read"};

// How a key's value is checked: free header text, or one of S3's names.
struct Rule {
    // Lower case, since ruleFor compares it exactly with a key that scanItem has lowered.
    std::string_view key;
    // A pointer to member, so one piece of code in take can fill whichever header the rule names.
    std::string s3::UploadHeaders::*field;
    std::span<const std::string_view> names = {};  // empty: header text
    std::string_view what = {};                    // what a name is, for the message
};

const Rule kRules[] = {
    {"contenttype", &s3::UploadHeaders::contentType},
    {"disposition", &s3::UploadHeaders::contentDisposition},
    {"cachecontrol", &s3::UploadHeaders::cacheControl},
    {"kmskeyid", &s3::UploadHeaders::kmsKeyId},
    {"storageclass", &s3::UploadHeaders::storageClass, kStorageClasses, "storage class"},
    {"sse", &s3::UploadHeaders::serverSideEncryption, kEncryptions, "server-side encryption"},
    {"acl", &s3::UploadHeaders::acl, kCannedAcls, "canned ACL"},
};

bool isAscii(std::string_view text) {
    // The cast matters where char is signed: the byte 0xC3 would be -61 there and pass as less
    // than 0x80.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Why the value of `key` cannot be a header value; empty when it can.
std::string headerValueProblem(std::string_view key, std::string_view value) {
    // A line break would end the header line and let the rest of the value start another one.
    if (s3::hasControlCharacter(value)) {
        return "The value of " + quotedPiece(key) + " holds a line break or other control character.";
    }
    if (!isAscii(value)) {
        return "The value of " + quotedPiece(key) + " holds a letter outside ASCII, which S3 headers cannot carry.";
    }
    return {};
}

// The view it answers points into the names, not into the value, so it stays valid when the
// scanned item is gone. "standard_ia" gives "STANDARD_IA".
std::optional<std::string_view> knownName(std::span<const std::string_view> names, std::string_view value) {
    const std::string wanted = lowerAscii(value);
    for (std::string_view name : names) {
        if (lowerAscii(name) == wanted) return name;
    }
    return std::nullopt;
}

const Rule* ruleFor(std::string_view key) {
    const auto found =
        std::find_if(std::begin(kRules), std::end(kRules), [key](const Rule& rule) { return rule.key == key; });
    return found == std::end(kRules) ? nullptr : found;
}

// The member of a key whose value is no header but a name of the host's
// (a file, a script): any letter goes. Null for every other key.
std::string* plainTextField(ObjectOptions& parsed, std::string_view key) {
    if (key == "filename") return &parsed.fileName;
    if (key == "script") return &parsed.script;
    if (key == "file") return &parsed.scriptFile;
    return nullptr;
}

// The settings of a folder transfer; nullopt for any other key, else why
// the value cannot be taken (empty: taken).
std::optional<std::string> takeFolderSetting(ObjectOptions& parsed, std::string_view key, std::string_view value) {
    if (key == "skipexisting") {
        if (value != "1" && value != "0") return "skipexisting takes 1 or 0.";
        parsed.skipExisting = value == "1";
        return "";
    }
    if (key != "parallel") return std::nullopt;
    // At most two digits and nothing else, so std::stoi can neither throw nor overflow. A sign, a
    // blank or "100" gives 0 files, which the range check refuses just as it refuses "65"; "08" is
    // read as 8.
    const bool digits = !value.empty() && value.size() <= 2 && value.find_first_not_of("0123456789") == value.npos;
    const int files = digits ? std::stoi(std::string(value)) : 0;
    if (files < 1 || files > kMaxParallelFiles) {
        return "parallel takes a whole number of files from 1 to " + std::to_string(kMaxParallelFiles) + ".";
    }
    parsed.parallel = files;
    return "";
}

// Takes one item's value into `parsed`; answers why it cannot, or the empty text.
std::string take(ObjectOptions& parsed, const std::string& key, std::string_view value) {
    // Metadata keys come first because their names are open-ended and cannot stand in a table. For
    // "meta-author" the name is "author", and the value goes through the same check as a header's.
    if (key.starts_with(kMetadataKey)) {
        const std::string name = key.substr(kMetadataKey.size());
        if (!s3::isHeaderToken(name)) {
            return "The metadata name in " + quotedPiece(key) +
                   " may hold only letters, digits and !#$%&'*+-.^_`|~.";
        }
        if (std::string problem = headerValueProblem(key, value); !problem.empty()) return problem;
        parsed.headers.metadata.emplace_back(name, value);
        return {};
    }
    // These values are checked for control characters but not for ASCII, as they are not sent as
    // headers.
    if (std::string* field = plainTextField(parsed, key)) {
        if (s3::hasControlCharacter(value)) {
            return "The value of " + quotedPiece(key) + " holds a line break or other control character.";
        }
        *field = value;
        return {};
    }
    // An empty text in the optional means the setting was taken, and ends the work here as
    // success; only nullopt goes on to the header rules.
    if (std::optional<std::string> problem = takeFolderSetting(parsed, key, value)) return *problem;
    const Rule* rule = ruleFor(key);
    if (!rule) return "Unknown option " + quotedPiece(key) + ".";
    if (rule->names.empty()) {
        if (std::string problem = headerValueProblem(key, value); !problem.empty()) return problem;
        parsed.headers.*rule->field = value;
        return {};
    }
    const auto name = knownName(rule->names, value);
    if (!name) return "Unknown " + std::string(rule->what) + " " + quotedPiece(value) + ".";
    // Stores the table's spelling rather than the caller's. The check of kmskeyid in
    // parseObjectOptions relies on this when it compares with kAwsKms.
    parsed.headers.*rule->field = *name;
    return {};
}

// One item as written: the key lower-cased, the value without its quotes.
struct ScannedItem {
    std::string key;
    std::string value;
    bool blank = false;  // nothing but blanks: no item at all
    // One past the end of the text when no item follows, which is what ends the loop in
    // parseObjectOptions.
    size_t next = 0;     // where the item after it starts
    std::string error;   // non-empty: the item is malformed
};

// A value in double quotes runs to the closing quote, ";" included; inside it
// \" is a quote and \\ a backslash, as FileMaker's Quote() writes them.
void scanQuotedValue(std::string_view text, size_t open, ScannedItem& item) {
    size_t at = open + 1;
    for (; at < text.size() && text[at] != '"'; ++at) {
        // A backslash before any other character is kept as it is: "C:\temp" stays whole, while
        // "say \"hi\"" becomes say "hi". The bound on at + 1 keeps a backslash at the very end
        // from reading past the text.
        const bool escape = text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\');
        if (escape) ++at;
        item.value += text[at];
    }
    // The loop ran out of text without meeting a closing quote.
    if (at >= text.size()) {
        item.error = "The value of " + quotedPiece(item.key) + " opens a quote that it does not close.";
        return;
    }
    // Only spaces and tabs may stand between the closing quote and the next ";" or the end.
    const size_t after = text.find_first_not_of(" \t", at + 1);
    if (after != std::string_view::npos && text[after] != ';') {
        item.error = "The value of " + quotedPiece(item.key) + " goes on after its closing quote.";
    }
    // Replaces the start that scanItem worked out, which may lie inside the quotes. Without a
    // further ";" it goes one past the end.
    item.next = after == std::string_view::npos ? text.size() + 1 : after + 1;
}

ScannedItem scanItem(std::string_view text, size_t start, size_t position) {
    ScannedItem item;
    // find answers npos for the last item, which min turns into the end of the text.
    const size_t end = std::min(text.find(';', start), text.size());
    item.next = end + 1;
    // The search is not limited to this item, so the "=" found may belong to a later one; the
    // comparison with end rules that out.
    const size_t equals = text.find('=', start);
    if (equals == std::string_view::npos || equals > end) {
        // A blank item gets an error text as well, so the caller must look at blank before error.
        item.blank = withoutBlanks(text.substr(start, end - start)).empty();
        item.error = "Option item " + std::to_string(position) + " has no \"=\": write key=value.";
        return item;
    }
    item.key = lowerAscii(withoutBlanks(text.substr(start, equals - start)));
    if (item.key.empty()) {
        item.error = "Option item " + std::to_string(position) + " has no key before its \"=\".";
        return item;
    }
    const size_t value = text.find_first_not_of(" \t", equals + 1);
    // In disposition="attachment; filename=a.pdf" the ";" found above is part of the value, so the
    // quoted scan sets its own end. A quote that is not the first character of the value is an
    // ordinary one.
    if (value != std::string_view::npos && value < end && text[value] == '"') {
        scanQuotedValue(text, value, item);
    } else {
        item.value = withoutBlanks(text.substr(equals + 1, end - equals - 1));
    }
    return item;
}

// Why the item is refused; empty when it was taken.
std::string takeItem(ObjectOptions& parsed, const ScannedItem& item) {
    if (!item.error.empty()) return item.error;
    // Whole keys are compared, so meta-a and meta-b can stand together, but meta-a twice cannot.
    if (std::find(parsed.keys.begin(), parsed.keys.end(), item.key) != parsed.keys.end()) {
        return "The option " + quotedPiece(item.key) + " is given twice.";
    }
    // Covers a value written as "" too. An empty member of ObjectOptions can therefore be read as
    // not given.
    if (item.value.empty()) return "The option " + quotedPiece(item.key) + " has no value.";
    if (std::string problem = take(parsed, item.key, item.value); !problem.empty()) return problem;
    parsed.keys.push_back(item.key);
    return {};
}

}  // namespace

ObjectOptions parseObjectOptions(const OptionalText& options) {
    ObjectOptions parsed;
    if (isBlank(options)) return parsed;
    const std::string_view text = *options;
    size_t position = 1;
    // start may equal the size: "acl=private;" leaves an empty last item, which is blank and
    // skipped. position counts blank items as well, so in "acl=private;;sse" the message speaks of
    // item 3.
    for (size_t start = 0; start <= text.size(); ++position) {
        const ScannedItem item = scanItem(text, start, position);
        start = item.next;
        if (item.blank) continue;
        parsed.error = takeItem(parsed, item);
        if (!parsed.valid()) return parsed;
    }
    // Checked only now because the items may come in any order: "kmskeyid=ID;sse=aws:kms" is as
    // good as the reverse.
    if (!parsed.headers.kmsKeyId.empty() && parsed.headers.serverSideEncryption != kAwsKms) {
        parsed.error = "kmskeyid needs sse=aws:kms.";
    } else if (!parsed.scriptFile.empty() && parsed.script.empty()) {
        parsed.error = "file names the file of a script: it needs script=NAME.";
    }
    return parsed;
}

std::string firstKeyNotIn(const ObjectOptions& options, std::span<const std::string_view> allowed) {
    for (const std::string& key : options.keys) {
        // Any metadata key is looked up as "meta-", yet the answer is the full key as given, for
        // the message.
        const std::string_view family = key.starts_with(kMetadataKey) ? kMetadataKey : std::string_view(key);
        if (std::find(allowed.begin(), allowed.end(), family) == allowed.end()) return key;
    }
    return {};
}

s3::UploadHeaders uploadHeadersFor(const ObjectOptions& options, std::string_view fileName) {
    // Works on a copy, so one set of options can serve several files, each getting the type of its
    // own name.
    s3::UploadHeaders headers = options.headers;
    if (headers.contentType.empty()) headers.contentType = contentTypeForFileName(fileName);
    return headers;
}
