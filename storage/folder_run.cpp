#include "storage/folder_run.h"

#include "s3/worker_pool.h"

#include <algorithm>
#include <exception>

namespace {

// ListObjectsV2's largest page.
constexpr int32_t kListPageKeys = 1000;

FileEnd unexpected(std::string what) { return {{TransferState::kFailed, "Unexpected failure: " + what, "-1"}}; }

// Whatever a file throws stays with that file: a thread that lets it out
// would end the host's process.
FileEnd guarded(const std::function<FileEnd(size_t)>& move, size_t index) noexcept {
    try {
        return move(index);
    } catch (const std::exception& failure) {
        return unexpected(failure.what());
    } catch (...) {
        return unexpected("an exception of no known kind.");
    }
}

void countEnd(const TransferWatch& watch, std::string key, const FileEnd& file) {
    if (file.end.state == TransferState::kDone && watch.files) watch.files->countDone(file.unchanged);
    if (file.end.state == TransferState::kFailed) {
        countFailed(watch, std::move(key), file.end.message, file.end.code);
    }
}

}  // namespace

s3::Outcome<std::vector<s3::Object>> listPrefix(const s3::Client& client, const std::string& bucket,
                                                const std::string& prefix, const std::atomic<bool>* cancel) {
    s3::Outcome<std::vector<s3::Object>> listed;
    s3::ListObjectsV2Request request{bucket, prefix.empty() ? std::nullopt : std::optional(prefix), std::nullopt,
                                     std::nullopt, kListPageKeys};
    do {
        auto page = client.listObjectsV2(request);
        if (!page.ok()) return {{}, page.error};
        std::move(page.value.objects.begin(), page.value.objects.end(), std::back_inserter(listed.value));
        // A truncated page without a token would list its first page forever.
        if (!page.value.isTruncated || page.value.nextContinuationToken.empty()) break;
        request.continuationToken = page.value.nextContinuationToken;
    } while (!(cancel && cancel->load()));
    return listed;
}

int workersPerFile(int workers, int parallel, size_t files) {
    const size_t sharing = std::clamp<size_t>(files, 1, static_cast<size_t>(std::max(parallel, 1)));
    return std::max(1, workers / static_cast<int>(sharing));
}

void moveFiles(size_t count, int parallel, const TransferWatch& watch,
               const std::function<std::string(size_t)>& keyOf, const std::function<FileEnd(size_t)>& move) {
    if (count == 0) return;
    std::atomic<size_t> next{0};
    s3::runWorkers(static_cast<int>(std::min<size_t>(count, static_cast<size_t>(std::max(parallel, 1)))), [&] {
        for (size_t index; !isCancelled(watch) && (index = next.fetch_add(1)) < count;) {
            countEnd(watch, keyOf(index), guarded(move, index));
        }
    });
}

void announceTotals(const TransferWatch& watch, int64_t files, int64_t bytes) {
    if (watch.files) watch.files->setTotal(files);
    if (watch.progress) watch.progress->bytesTotal = bytes;
}

void countBytes(const TransferWatch& watch, int64_t bytes) {
    if (watch.progress) watch.progress->bytesDone += bytes;
}

void countFailed(const TransferWatch& watch, std::string key, std::string message, std::string code) {
    if (watch.files) watch.files->countFailed({std::move(key), std::move(message), std::move(code)});
}

void countIgnored(const TransferWatch& watch, std::string key, std::string reason) {
    if (watch.files) watch.files->countIgnored({std::move(key), std::move(reason)});
}

TransferEnd folderEnd(const TransferWatch& watch) {
    const FileCounts counts = watch.files ? watch.files->counts() : FileCounts{};
    if (isCancelled(watch) && counts.done < counts.total) return {TransferState::kCancelled};
    if (!counts.failed.empty()) {
        return {TransferState::kFailed,
                "Not every file was transferred: " + std::to_string(counts.failed.size()) + " failed (see failed).",
                "-400"};
    }
    return {TransferState::kDone};
}

TransferEnd folderFailure(std::string message) { return {TransferState::kFailed, std::move(message), "-400"}; }
