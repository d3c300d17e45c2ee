// Container fields to objects and back, through private temporary files.
#include "storage/containers.h"
#include "storage/object_options.h"
#include "storage/spool_file.h"
#include "storage/transfer_jobs.h"
#include "storage/sv_funcs.h"

#include "s3/transfer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view kPutSource = "PutContainer";
constexpr std::string_view kGetSource = "GetContainer";
// What moves between the host and a temporary file at a time.
constexpr size_t kPieceSize = 1024 * 1024;

constexpr std::string_view kPutKeys[] = {"contenttype", "disposition", "cachecontrol", "meta-",
                                         "storageclass", "sse", "kmskeyid", "acl"};
constexpr std::string_view kGetKeys[] = {"filename"};

// A download into a spool file, made only once the service has answered.
class SpoolTarget : public s3::DownloadTarget {
public:
    // Makes the temporary file when the download opens its target. False stops the download when
    // the file could not be made; the reason stays in m_file, where getContainer looks for it.
    bool open(const s3::ObjectInfo&) override {
        m_file.emplace();
        return m_file->ok();
    }
    int fd() const override { return m_file ? m_file->fd() : -1; }
    // Empty until open() has run, which lets getContainer tell a local file failure from a request
    // that failed before any file was made.
    const std::optional<SpoolFile>& file() const { return m_file; }

private:
    std::optional<SpoolFile> m_file;
};

}  // namespace

// Works on a view of the key and copies only the result. "a/b/" loses its last slash, the slash at
// 1 is found, and "b" is left. A key of slashes alone shrinks to "/" and is returned so, because
// nothing follows that slash. For an empty key the search start wraps round to npos, finds
// nothing, and the name stays empty.
std::string containerNameOfKey(const std::string& key) {
    std::string_view name = key;
    while (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    const size_t slash = name.rfind('/', name.size() - 1);
    if (slash != std::string_view::npos && slash + 1 < name.size()) name = name.substr(slash + 1);
    return std::string(name);
}

// Checks run from the cheapest on: options and names first, then the container, then the full key,
// and only then is a temporary file made. A failure on the way records its reason and returns
// before anything is uploaded.
bool SvFuncs::putContainer(const OptionalText& bucket, const OptionalText& key, ContainerFile& file,
                           const OptionalText& options) {
    m_error.clearError();
    const ObjectOptions parsed = parseObjectOptions(options);
    if (!requireCredentials("-400", kPutSource) ||
        !requireBucket(bucket, "Bucket ID is blank or invalid.", kPutSource) ||
        !requireKey(key, "Object ID is blank or invalid.", kPutSource) ||
        !requireOptions(parsed, kPutKeys, "a container upload", kPutSource)) {
        return false;
    }
    if (const std::string problem = file.problem(); !problem.empty()) {
        m_error.setError(problem, "-4", kPutSource);
        return false;
    }
    const std::string name = file.fileName();
    // A key ending in "/" names a folder to put the file in: "docs/" with "a.pdf" becomes
    // "docs/a.pdf". The length limit is therefore checked on the joined key, not on the one given.
    const std::string objectKey = key->ends_with('/') ? *key + name : *key;
    if (!requireKeyWithinLimit(objectKey, kPutSource)) return false;
    SpoolFile spool;
    if (!spool.ok()) {
        m_error.setError(spool.error(), "-400", kPutSource);
        return false;
    }
    std::vector<char> piece(kPieceSize);
    int64_t total = 0;
    for (;;) {
        // No value means the read failed, 0 means the end of the file. The two must stay apart, or
        // a broken container would be stored cut short.
        const std::optional<size_t> read = file.read(piece.data(), piece.size());
        if (!read) {
            m_error.setError(file.readError(), "-4", kPutSource);
            return false;
        }
        if (*read == 0) break;
        if (!spool.write(piece.data(), *read)) {
            m_error.setError(spool.error(), "-400", kPutSource);
            return false;
        }
        total += static_cast<int64_t>(*read);
    }
    // The size is known only once the copy is done, so the empty file is refused here rather than
    // before the loop.
    if (total == 0) {
        m_error.setError("The container's file is empty (0 bytes): there is nothing to store.", "-4",
                         kPutSource);
        return false;
    }
    // The headers are worked out from the container's file name, not from the object key, which
    // may have no extension.
    return recordTransferEnd(
        runUpload({uploadClient(), *bucket, objectKey, spool.path(), uploadHeadersFor(parsed, name)}),
        kPutSource);
}

// The builder is not touched until the whole object is in the temporary file and its size has been
// accepted. A failure while reading that file back returns without finish(), so only finish()
// marks a container as complete.
std::optional<std::string> SvFuncs::getContainer(const OptionalText& bucket, const OptionalText& key,
                                                 const OptionalText& options,
                                                 ContainerBuilder& builder) {
    m_error.clearError();
    const ObjectOptions parsed = parseObjectOptions(options);
    if (!requireCredentials("-400", kGetSource) ||
        !requireBucket(bucket, "Bucket ID is blank or invalid.", kGetSource) ||
        !requireKey(key, "Object ID is blank or invalid.", kGetSource) ||
        !requireOptions(parsed, kGetKeys, "a container download, which takes filename only", kGetSource)) {
        return std::nullopt;
    }
    const s3::Client client = makeClient(true);
    // A missing object fails below with the download's own words.
    const auto head = client.headObject(*bucket, *key);
    // Shared by the check before the download and the one after it, so both give the same error.
    // The limit itself is allowed: 4294967295 bytes pass, 4294967296 do not.
    const auto tooLarge = [this] {
        m_error.setError("The object is 4 GiB or larger; a container cannot hold it.", "-4", kGetSource);
        return std::nullopt;
    };
    if (head.ok() && head.value.totalSize > kLargestContainerFile) return tooLarge();
    SpoolTarget target;
    const s3::DownloadOutcome outcome = s3::downloadObject(client, *bucket, *key, target);
    // Looked at before the download's outcome, so that a temporary file that failed is reported
    // with its own reason and not as a service error.
    if (target.file() && !target.file()->ok()) {
        m_error.setError(target.file()->error(), "-400", kGetSource);
        return std::nullopt;
    }
    if (!outcome.ok()) {
        recordServiceError(outcome.lastError, kGetSource);
        return std::nullopt;
    }
    // Replaced by a larger one since the HEAD.
    if (outcome.object.totalSize > kLargestContainerFile) return tooLarge();
    const std::string name = parsed.fileName.empty() ? containerNameOfKey(*key) : parsed.fileName;
    builder.begin(name);
    std::vector<char> piece(kPieceSize);
    // pread takes the offset explicitly, so it does not matter where the download left the file's
    // position. An interrupted read is tried again at the same offset, and a short read moves it
    // on only by what arrived; 0 ends the loop.
    for (off_t offset = 0;;) {
        const ssize_t read = ::pread(target.fd(), piece.data(), piece.size(), offset);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            m_error.setError(std::string("Failed to read the downloaded object back: ") + std::strerror(errno),
                             "-400", kGetSource);
            return std::nullopt;
        }
        if (read == 0) break;
        builder.append(piece.data(), static_cast<size_t>(read));
        offset += read;
    }
    builder.finish();
    return name;
}
