// A folder's files to the objects under a prefix (folder_jobs.h).
#include "s3/file_etag.h"
#include "s3/transfer.h"
#include "storage/folder_jobs.h"
#include "storage/folder_keys.h"
#include "storage/folder_run.h"
#include "storage/local_folder.h"
#include "storage/transfer_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace {

// The objects already under the prefix, by key: what skipExisting compares with.
using StoredObjects = std::unordered_map<std::string, s3::Object>;

FileEnd refused(std::string why) { return {{TransferState::kFailed, std::move(why), "-4"}}; }
FileEnd failed(std::string why) { return {{TransferState::kFailed, std::move(why), "-400"}}; }

class FolderUpload {
public:
    FolderUpload(const FolderUploadJob& job, const TransferWatch& watch, int root)
        : m_job(job), m_watch(watch), m_root(root) {}

    TransferEnd run() {
        const FolderListing listing = listFolder(m_root, m_watch.cancel);
        if (isCancelled(m_watch)) return {TransferState::kCancelled};
        for (const PassedOver& entry : listing.passedOver) {
            const std::string key = m_job.prefix + entry.path;
            if (entry.failed) countFailed(m_watch, key, entry.reason, "-400");
            else countIgnored(m_watch, key, entry.reason);
        }
        if (m_job.options.skipExisting) {
            const auto stored = listPrefix(m_job.client, m_job.bucket, m_job.prefix, m_watch.cancel);
            if (!stored.ok()) return folderFailure(stored.error.message);
            for (const s3::Object& object : stored.value) m_stored.emplace(object.key, object);
        }
        const std::vector<LocalFile>& files = listing.files;
        announceTotals(m_watch, static_cast<int64_t>(files.size()),
                       std::accumulate(files.begin(), files.end(), int64_t{0},
                                       [](int64_t sum, const LocalFile& file) { return sum + file.size; }));
        m_partWorkers = workersPerFile(s3::kUploadWorkers, m_job.options.parallel, files.size());
        moveFiles(
            files.size(), m_job.options.parallel, m_watch,
            [&](size_t index) { return m_job.prefix + files[index].path; },
            [&](size_t index) { return send(files[index]); });
        return folderEnd(m_watch);
    }

private:
    FileEnd send(const LocalFile& file) const {
        const FileKey key = keyOfFile(m_job.prefix, file.path);
        if (!key.refusal.empty()) return refused(key.refusal);
        const OpenedBeneath opened = openFileBeneath(m_root, file.path);
        if (!opened.fd) return failed(beneathFailure(m_root, opened));
        if (const std::optional<FileEnd> unchanged = unchangedEnd(key.key, opened.fd.get())) return *unchanged;
        s3::TransferProgress progress;
        progress.sum = m_watch.progress;
        s3::UploadOptions options;
        options.headers = uploadHeadersFor(m_job.options, file.path);
        options.workers = m_partWorkers;
        options.cancel = m_watch.cancel;
        options.progress = &progress;
        return {uploadEnd(s3::uploadOpenFile(m_job.client, m_job.bucket, key.key, opened.fd.get(), options))};
    }

    // Done without sending, when skipExisting finds the object already holds the file's bytes.
    std::optional<FileEnd> unchangedEnd(const std::string& key, int fd) const {
        const auto stored = m_stored.find(key);
        struct stat info {};
        if (stored == m_stored.end() || ::fstat(fd, &info) != 0 || info.st_size != stored->second.size) {
            return std::nullopt;
        }
        const s3::Outcome<bool> same = s3::fileMatchesEtag(fd, info.st_size, stored->second.etag);
        if (!same.ok()) return failed(same.error.message);
        if (!same.value) return std::nullopt;
        countBytes(m_watch, info.st_size);
        return FileEnd{{TransferState::kDone}, true};
    }

    const FolderUploadJob& m_job;
    const TransferWatch& m_watch;
    const int m_root;
    StoredObjects m_stored;  // filled before the files move, then only read
    int m_partWorkers = 1;
};

}  // namespace

TransferEnd runFolderUpload(const FolderUploadJob& job, const TransferWatch& watch) {
    const UniqueFd root(::open(job.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return folderFailure(std::string("The folder could not be opened: ") + std::strerror(errno));
    return FolderUpload(job, watch, root.get()).run();
}
