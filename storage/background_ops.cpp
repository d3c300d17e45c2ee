// Background transfers: their begin on the session's thread, and the calls
// that watch, wait for, cancel and list them.
#include "storage/background_transfers.h"
#include "storage/object_options.h"
#include "storage/sv_funcs.h"
#include "storage/transfer_jobs.h"
#include "storage/transfer_status.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

constexpr std::string_view kScriptKeys[] = {"script", "file"};
constexpr std::string_view kUploadKeys[] = {"contenttype", "disposition", "cachecontrol", "meta-",  "storageclass",
                                            "sse",         "kmskeyid",    "acl",          "script", "file"};

// The decimal digits of an ID, blanks around them allowed; nullopt for
// anything else, 0 and a number past 64 bits included.
std::optional<uint64_t> transferIdOf(const OptionalText& text) {
    const std::string digits(withoutBlanks(text.value_or("")));
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    errno = 0;
    const unsigned long long id = std::strtoull(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || id == 0) return std::nullopt;
    return id;
}

// Blank: the longest wait; a number above it waits that long.
std::optional<std::chrono::milliseconds> waitLimitOf(const OptionalText& text) {
    if (isBlank(text)) return std::chrono::milliseconds(static_cast<int64_t>(SvFuncs::kMaxWaitSeconds * 1000));
    const std::string number(withoutBlanks(*text));
    char* end = nullptr;
    const double seconds = std::strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(seconds, SvFuncs::kMaxWaitSeconds) * 1000));
}

std::optional<CompletionScript> completionScriptOf(const ObjectOptions& options) {
    if (options.script.empty()) return std::nullopt;
    return CompletionScript{options.script, options.scriptFile};
}

}  // namespace

std::string SvFuncs::beginTransfer(BackgroundTransfers& transfers, uint64_t session, const ObjectOptions& options,
                                   TransferWork work, std::string_view source, bool countsFiles) {
    const std::optional<uint64_t> id =
        transfers.begin(session, {std::move(work), std::string(source), completionScriptOf(options), countsFiles});
    if (id) return std::to_string(*id);
    m_error.setError("The transfer could not be started: the plug-in is stopping, or no thread can be started.",
                     "-1", source);
    return std::string(kErrorResult);
}

std::string SvFuncs::beginUpload(BackgroundTransfers& transfers, uint64_t session, const OptionalText& bucket,
                                 const OptionalText& key, const OptionalText& filePath,
                                 const OptionalText& options, const FileMakerPathConverter& convert) {
    constexpr std::string_view source = "BeginUpload";
    m_error.clearError();
    const ObjectOptions parsed = parseObjectOptions(options);
    std::optional<UploadJob> job = prepareUpload(bucket, key, filePath, parsed, convert, source);
    if (!job || !requireOptions(parsed, kUploadKeys, "an upload", source)) return std::string(kErrorResult);
    return beginTransfer(
        transfers, session, parsed,
        [job = std::move(*job)](const TransferWatch& watch) { return runUpload(job, watch); }, source);
}

std::string SvFuncs::beginDownload(BackgroundTransfers& transfers, uint64_t session, const OptionalText& bucket,
                                   const OptionalText& key, const OptionalText& filePath,
                                   const OptionalText& options, const FileMakerPathConverter& convert) {
    constexpr std::string_view source = "BeginDownload";
    m_error.clearError();
    std::optional<DownloadJob> job = prepareDownload(bucket, key, filePath, convert, source);
    const ObjectOptions parsed = parseObjectOptions(options);
    if (!job || !requireOptions(parsed, kScriptKeys, "a download, which takes script and file only", source)) {
        return std::string(kErrorResult);
    }
    // The session's current folder stays: a download that ends at some later
    // moment must not change what the session's next relative path means.
    return beginTransfer(
        transfers, session, parsed,
        [job = std::move(*job)](const TransferWatch& watch) { return runDownload(job, watch); }, source);
}

void SvFuncs::recordNoSuchTransfer(std::string_view source) {
    m_error.setError("This session has no transfer of that ID.", "-4", source);
}

std::string SvFuncs::transferStatus(BackgroundTransfers& transfers, uint64_t session, const OptionalText& id,
                                    const OptionalText& property) {
    constexpr std::string_view source = "TransferStatus";
    m_error.clearError();
    std::optional<TransferField> field;
    if (!isBlank(property)) {
        field = transferFieldNamed(*property);
        if (!field) {
            m_error.setError("Unknown property " + quotedPiece(*property) + ": use " + transferFieldList() + ".", "-4",
                             source);
            return std::string(kErrorResult);
        }
    }
    const std::optional<uint64_t> transferId = transferIdOf(id);
    const std::optional<TransferSnapshot> snapshot =
        transferId ? transfers.status(session, *transferId) : std::nullopt;
    if (!snapshot) {
        recordNoSuchTransfer(source);
        return std::string(kErrorResult);
    }
    return field ? transferStatusText(*field, *snapshot) : transferStatusJson(*snapshot);
}

bool SvFuncs::cancelTransfer(BackgroundTransfers& transfers, uint64_t session, const OptionalText& id) {
    m_error.clearError();
    const std::optional<uint64_t> transferId = transferIdOf(id);
    if (transferId && transfers.cancel(session, *transferId)) return true;
    recordNoSuchTransfer("CancelTransfer");
    return false;
}

std::string SvFuncs::waitTransfer(BackgroundTransfers& transfers, uint64_t session, const OptionalText& id,
                                  const OptionalText& seconds) {
    constexpr std::string_view source = "WaitTransfer";
    m_error.clearError();
    const std::optional<std::chrono::milliseconds> limit = waitLimitOf(seconds);
    if (!limit) {
        m_error.setError("The seconds to wait must be a number from 0 on.", "-4", source);
        return std::string(kErrorResult);
    }
    const std::optional<uint64_t> transferId = transferIdOf(id);
    const std::optional<TransferSnapshot> snapshot =
        transferId ? transfers.wait(session, *transferId, *limit) : std::nullopt;
    if (!snapshot) {
        recordNoSuchTransfer(source);
        return std::string(kErrorResult);
    }
    return std::string(stateName(snapshot->state));
}

std::string SvFuncs::listTransfers(const BackgroundTransfers& transfers, uint64_t session) {
    m_error.clearError();
    std::string listing;
    for (const uint64_t id : transfers.list(session)) listing += std::to_string(id) + '\n';
    return listing;
}
