// Folder transfers: their checks on the session's thread, then the
// background transfer (folder_jobs.h).
#include "storage/folder_jobs.h"
#include "storage/folder_keys.h"
#include "storage/object_options.h"
#include "storage/paths.h"
#include "storage/sv_funcs.h"

#include <sys/stat.h>

namespace {

constexpr std::string_view kUploadFolderSource = "UploadFolder";
constexpr std::string_view kDownloadFolderSource = "DownloadFolder";
constexpr std::string_view kUploadFolderKeys[] = {"contenttype", "disposition", "cachecontrol", "meta-",
                                                  "storageclass", "sse", "kmskeyid", "acl", "script", "file",
                                                  "parallel", "skipexisting"};
constexpr std::string_view kDownloadFolderKeys[] = {"script", "file", "parallel", "skipexisting"};

}  // namespace

std::optional<std::string> SvFuncs::requireFolderTexts(const OptionalText& bucket, const OptionalText& prefix,
                                                       const OptionalText& folderPath,
                                                       const FileMakerPathConverter& convert,
                                                       std::string_view source) {
    const bool checked = requireCredentials("-400", source) &&
                         requireBucket(bucket, "Bucket ID is blank or invalid.", source) &&
                         requireKeyWithinLimit(folderPrefix(prefix.value_or("")), source) &&
                         requireText(folderPath, "No folder path specified.", source);
    if (!checked) return std::nullopt;
    return requireLocalPath(*folderPath, convert, source);
}

std::string SvFuncs::uploadFolder(BackgroundTransfers& transfers, uint64_t session, const OptionalText& bucket,
                                  const OptionalText& prefix, const OptionalText& folderPath,
                                  const OptionalText& options, const FileMakerPathConverter& convert) {
    constexpr std::string_view source = kUploadFolderSource;
    m_error.clearError();
    const std::optional<std::string> path = requireFolderTexts(bucket, prefix, folderPath, convert, source);
    if (!path) return std::string(kErrorResult);
    struct stat info {};
    const std::optional<std::string> folder = existingPath(*path, m_currentFolder, info);
    if (!folder || !S_ISDIR(info.st_mode)) {
        m_error.setError(folder ? "The path names a file, not a folder." : "No folder exists at this location.", "-4",
                         source);
        return std::string(kErrorResult);
    }
    ObjectOptions parsed = parseObjectOptions(options);
    if (!requireOptions(parsed, kUploadFolderKeys, "a folder upload", source)) return std::string(kErrorResult);
    FolderUploadJob job{uploadClient(), *bucket, folderPrefix(prefix.value_or("")), *folder, parsed};
    return beginTransfer(
        transfers, session, parsed,
        [job = std::move(job)](const TransferWatch& watch) { return runFolderUpload(job, watch); }, source, true);
}

std::string SvFuncs::downloadFolder(BackgroundTransfers& transfers, uint64_t session, const OptionalText& bucket,
                                    const OptionalText& prefix, const OptionalText& folderPath,
                                    const OptionalText& options, const FileMakerPathConverter& convert) {
    constexpr std::string_view source = kDownloadFolderSource;
    m_error.clearError();
    const std::optional<std::string> path = requireFolderTexts(bucket, prefix, folderPath, convert, source);
    if (!path) return std::string(kErrorResult);
    const std::string folder = applyVolumeRule(*path, platformVolumeRoot());
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        m_error.setError("The path names a file, not a folder.", "-4", source);
        return std::string(kErrorResult);
    }
    const ObjectOptions parsed = parseObjectOptions(options);
    if (!requireOptions(parsed, kDownloadFolderKeys, "a folder download, which takes script, file, parallel and "
                                                     "skipexisting only",
                        source)) {
        return std::string(kErrorResult);
    }
    FolderDownloadJob job{makeClient(true), *bucket, folderPrefix(prefix.value_or("")), folder, parsed.parallel,
                          parsed.skipExisting};
    return beginTransfer(
        transfers, session, parsed,
        [job = std::move(job)](const TransferWatch& watch) { return runFolderDownload(job, watch); }, source, true);
}
