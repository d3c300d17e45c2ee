// The objects under a prefix into a local folder (folder_jobs.h).
#include "s3/file_etag.h"
#include "s3/transfer.h"
#include "storage/download_target.h"
#include "storage/folder_jobs.h"
#include "storage/folder_keys.h"
#include "storage/folder_run.h"
#include "storage/local_folder.h"
#include "storage/transfer_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace {

// A listed object and the place in the folder it goes to.
struct ObjectToFetch {
    s3::Object object;
    std::string path;
};

class FolderDownload {
public:
    FolderDownload(const FolderDownloadJob& job, const TransferWatch& watch) : m_job(job), m_watch(watch) {}

    TransferEnd run() {
        auto listed = listPrefix(m_job.client, m_job.bucket, m_job.prefix, m_watch.cancel);
        if (isCancelled(m_watch)) return {TransferState::kCancelled};
        if (!listed.ok()) return folderFailure(listed.error.message);
        if (!openRoot()) return folderFailure(std::string(FileDownloadTarget::kFolderMessage));
        int64_t bytes = 0;
        int64_t refusals = 0;
        for (s3::Object& object : listed.value) {
            KeyPlace place = placeOfKey(object.key, m_job.prefix);
            if (place.kind == KeyPlace::Kind::kFile) {
                bytes += object.size;
                m_objects.push_back({std::move(object), std::move(place.path)});
            } else if (place.kind == KeyPlace::Kind::kFolderMarker) {
                countIgnored(m_watch, object.key, place.reason);
            } else {
                ++refusals;
                countFailed(m_watch, object.key, place.reason, "-4");
            }
        }
        listed.value.clear();
        announceTotals(m_watch, static_cast<int64_t>(m_objects.size()) + refusals, bytes);
        m_pieceWorkers = workersPerFile(s3::kDownloadWorkers, m_job.parallel, m_objects.size());
        moveFiles(
            m_objects.size(), m_job.parallel, m_watch, [&](size_t index) { return m_objects[index].object.key; },
            [&](size_t index) { return fetch(m_objects[index]); });
        return folderEnd(m_watch);
    }

private:
    // The folder, made when missing, once the listing has answered.
    bool openRoot() {
        std::error_code error;
        std::filesystem::create_directories(m_job.folder, error);
        m_root = UniqueFd(::open(m_job.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return static_cast<bool>(m_root);
    }

    FileEnd fetch(const ObjectToFetch& item) const {
        if (m_job.skipExisting && isUnchanged(item)) {
            countBytes(m_watch, item.object.size);
            return {{TransferState::kDone}, true};
        }
        // The target touches the disk only once the service has answered with success.
        FileDownloadTarget target(m_root.get(), item.path);
        s3::TransferProgress progress;
        progress.sum = m_watch.progress;
        s3::DownloadOptions options;
        options.workers = m_pieceWorkers;
        options.cancel = m_watch.cancel;
        options.progress = &progress;
        const s3::DownloadOutcome outcome =
            s3::downloadObject(m_job.client, m_job.bucket, item.object.key, target, options);
        return {downloadEnd(outcome, target, m_watch)};
    }

    // A regular file beneath the folder (never through a link) of the
    // object's size and ETag. One that cannot be read is simply fetched again.
    bool isUnchanged(const ObjectToFetch& item) const {
        const OpenedBeneath opened = openFileBeneath(m_root.get(), item.path);
        struct stat info {};
        if (!opened.fd || ::fstat(opened.fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size != item.object.size) {
            return false;
        }
        const s3::Outcome<bool> same = s3::fileMatchesEtag(opened.fd.get(), info.st_size, item.object.etag);
        return same.ok() && same.value;
    }

    const FolderDownloadJob& m_job;
    const TransferWatch& m_watch;
    UniqueFd m_root;
    std::vector<ObjectToFetch> m_objects;  // filled before the files move, then only read
    int m_pieceWorkers = 1;
};

}  // namespace

TransferEnd runFolderDownload(const FolderDownloadJob& job, const TransferWatch& watch) {
    return FolderDownload(job, watch).run();
}
