// SvFuncs: the storage engine, one instance for as long as the plug-in runs.
//
// The plug-in creates the engine at start and destroys it at stop. Between
// calls it keeps the credentials and region of the last successful
// authentication (with the endpoint, addressing, session token and CA file its
// options named), the selected service (m_module), the error record and the cache of
// the last bucket listing. Every storage operation clears m_error when it
// starts and records one failure in it; STVN_GetLastError reads it back.
// Operations that answer a Boolean leave "!!ERROR!!" to their wrapper; those
// that answer a text answer SvFuncs::kErrorResult themselves.
// The engine builds a fresh s3::Client for every call (makeClient) and keeps
// none, so new credentials or a new region take effect at the next call.
// The credentials are a shared source (s3/credentials_source.h) that every
// client made from the engine holds: temporary ones (an instance role, an
// assumed role) are renewed in it before they expire, for the session's
// calls and for any copy of a client that outlives its call. Whatever runs
// apart from the session keeps such a client (a copy of makeClient's), never
// a copy of the keys.
// One engine serves one host session; its caller runs its calls one at a
// time. It keeps that session's current folder, from which relative paths
// are taken, so that no engine ever changes the process's working directory.
#pragma once

#include "errors/svx_error.h"
#include "s3/client.h"
#include "s3/credentials_source.h"
#include "s3/upload_headers.h"
#include "storage/background_transfers.h"
#include "storage/aws_profile.h"
#include "storage/containers.h"
#include "storage/credential_sources.h"
#include "storage/file_maker_paths.h"
#include "storage/object_options.h"
#include "storage/text.h"
#include "storage/transfer_jobs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ObjectOptions;

class SvFuncs {
public:
    // What a failed operation that answers a text answers.
    static constexpr std::string_view kErrorResult = "!!ERROR!!";
    // The longest key S3 stores, in UTF-8 bytes, and the longest bucket name
    // it ever took: buckets of S3-compatible services and old ones may have
    // names beyond today's 63, so only what no service takes is refused.
    static constexpr size_t kMaxKeyBytes = 1024;
    static constexpr size_t kMaxBucketNameBytes = 255;

    SvFuncs();
    ~SvFuncs();
    SvFuncs(const SvFuncs&) = delete;
    SvFuncs& operator=(const SvFuncs&) = delete;

    void SetError(const std::string& message, const std::string& code, const std::string& source);
    std::string getLastError() const;
    std::string getLastErrorCode() const;
    // Reserved for diagnostics; answers the empty text.
    std::string debug() const;

    // The folder relative paths are taken from: the folder of the session's
    // last download, or the log folder after a log walk; at first the
    // process's working directory.
    const std::string& currentFolder() const { return m_currentFolder; }
    void setCurrentFolder(std::string folder) { m_currentFolder = std::move(folder); }

    // Credentials (credentials.cpp): the keys given, or with both empty a
    // source the options name (see credential_sources.h). File paths here
    // and in the transfers may be FileMaker paths, which `convert` (the
    // host's own rules) turns into local ones (see file_maker_paths.h).
    bool useCredentialsForService(const OptionalText& service, const OptionalText& accessKeyId,
                                  const OptionalText& secretKey, const OptionalText& options,
                                  const FileMakerPathConverter& convert = {});

    // Buckets (buckets.cpp).
    std::string listBuckets();
    bool createBucket(const OptionalText& bucket);
    bool deleteBucket(const OptionalText& bucket);

    // One page of a bucket's contents into the listing cache (listing.cpp),
    // read back by property (properties.cpp).
    bool getBucket(const OptionalText& bucket, const OptionalText& prefix,
                   const OptionalText& delimiter, const OptionalText& maxKeys,
                   const OptionalText& continuationToken);
    std::string getBucketProperty(const OptionalText& name, int32_t index);

    // Objects (objects.cpp).
    bool copyObjectFromSourceBucket(const OptionalText& sourceBucket, const OptionalText& sourceKey,
                                    const OptionalText& destinationBucket,
                                    const OptionalText& destinationKey);
    bool deleteObject(const OptionalText& bucket, const OptionalText& key);
    std::string getPresignedURL(const OptionalText& bucket, const OptionalText& key,
                                int32_t minutes);
    // A GET, PUT, HEAD or DELETE link (method in any case); options: a PUT
    // link's contenttype=, which the link then signs.
    std::string getPresignedLink(const OptionalText& bucket, const OptionalText& key,
                                 const OptionalText& method, int32_t minutes,
                                 const OptionalText& options);

    // One object's properties by one HEAD request (head_object.cpp): a JSON
    // object, or the one property named (see object_head.h); a missing
    // object is no failure.
    std::string headObject(const OptionalText& bucket, const OptionalText& key,
                           const OptionalText& property);

    // Download into a local file and upload from one (transfer_ops.cpp).
    bool getObject(const OptionalText& bucket, const OptionalText& key,
                   const OptionalText& filePath, const FileMakerPathConverter& convert = {});
    bool postObject(const OptionalText& bucket, const OptionalText& key,
                    const OptionalText& filePath, bool deleteAfterPost,
                    const FileMakerPathConverter& convert = {});

    // A container field's file to an object, and an object into a container
    // (container_ops.cpp, see containers.h). A key that ends in "/" gets the
    // container's file name after it. getContainer answers the container's
    // file name, or nothing after a failure.
    bool putContainer(const OptionalText& bucket, const OptionalText& key, ContainerFile& file,
                      const OptionalText& options);
    std::optional<std::string> getContainer(const OptionalText& bucket, const OptionalText& key,
                                            const OptionalText& options, ContainerBuilder& builder);

    // Background transfers of the session `session` in `transfers`
    // (background_ops.cpp). A begin makes the checks of postObject or
    // getObject (its own name as source) and those of its options, then
    // answers the new transfer's ID at once; the transfer is the same as
    // theirs, except that a download leaves the current folder as it was.
    // An upload takes the object options of an upload, a download none;
    // both take script= and file=. The others name a transfer by its ID; an
    // ID of another session is refused as one that does not exist.
    std::string beginUpload(BackgroundTransfers& transfers, uint64_t session, const OptionalText& bucket,
                            const OptionalText& key, const OptionalText& filePath, const OptionalText& options,
                            const FileMakerPathConverter& convert = {});
    std::string beginDownload(BackgroundTransfers& transfers, uint64_t session, const OptionalText& bucket,
                              const OptionalText& key, const OptionalText& filePath,
                              const OptionalText& options, const FileMakerPathConverter& convert = {});
    // A folder's files to the objects under a prefix, and back, as one
    // background transfer each (folder_ops.cpp, see folder_jobs.h): the
    // checks that need no request (sign-in, bucket, prefix, folder path,
    // options), then the new transfer's ID. An upload takes the object
    // options of an upload, a download script= and file=; both take
    // parallel= and skipexisting=. The upload's folder must be there, taken
    // as an upload's file is; the download's is made when missing, taken as
    // a download's file is, and the current folder stays as it was.
    std::string uploadFolder(BackgroundTransfers& transfers, uint64_t session, const OptionalText& bucket,
                             const OptionalText& prefix, const OptionalText& folderPath, const OptionalText& options,
                             const FileMakerPathConverter& convert = {});
    std::string downloadFolder(BackgroundTransfers& transfers, uint64_t session, const OptionalText& bucket,
                               const OptionalText& prefix, const OptionalText& folderPath,
                               const OptionalText& options, const FileMakerPathConverter& convert = {});
    // The JSON status, or one property of it (transfer_status.h).
    std::string transferStatus(BackgroundTransfers& transfers, uint64_t session, const OptionalText& id,
                               const OptionalText& property);
    bool cancelTransfer(BackgroundTransfers& transfers, uint64_t session, const OptionalText& id);
    // Waits until the transfer ends, at most `seconds` (a decimal number,
    // kMaxWaitSeconds when blank, at most that), and answers its state.
    std::string waitTransfer(BackgroundTransfers& transfers, uint64_t session, const OptionalText& id,
                             const OptionalText& seconds);
    // The IDs of the session's transfers, one per line (see background_transfers.h).
    std::string listTransfers(const BackgroundTransfers& transfers, uint64_t session);

    static constexpr double kMaxWaitSeconds = 60;

private:
    // The authentication test: records "System not authenticated." with the
    // caller's code and source and answers false when a credential is empty.
    bool requireCredentials(std::string_view code, std::string_view source);
    // Records `message` with code "-4" and answers false when the text is blank.
    bool requireText(const OptionalText& text, std::string_view message, std::string_view source);
    // A name past its limit is refused before anything is sent (a key of
    // megabytes would otherwise fail deep in the transfer, in words that
    // say nothing of the key): code "-4", false.
    bool requireBucketWithinLimit(const std::string& bucket, std::string_view source);
    bool requireKeyWithinLimit(const std::string& key, std::string_view source);
    // The checks both presigned links share, in their order: credentials, bucket, key.
    bool requireLinkTexts(const OptionalText& bucket, const OptionalText& key, std::string_view source);
    // Renews temporary credentials that are due before a link is signed with
    // them; records a failed renewal ("-400") and answers false.
    bool requireCurrentCredentials(std::string_view source);
    // Records "-4" and answers false for a link lifetime below one minute.
    bool requirePositiveMinutes(int32_t minutes, std::string_view source);
    // requireText, then the limit.
    bool requireBucket(const OptionalText& bucket, std::string_view blankMessage, std::string_view source);
    bool requireKey(const OptionalText& key, std::string_view blankMessage, std::string_view source);
    // The local path of a path parameter; records the refusal ("-4") and
    // answers nothing when it names none.
    std::optional<std::string> requireLocalPath(const std::string& given,
                                                const FileMakerPathConverter& convert,
                                                std::string_view source);
    // The same for a file the sign-in names, pinned to the current folder:
    // a later download moves that folder, so a relative path keeps meaning
    // the folder it meant at authentication.
    std::optional<std::string> requireSignInPath(const std::string& given,
                                                 const FileMakerPathConverter& convert);
    // The checked local path of cafile= (empty: none given); records why it cannot be used.
    std::optional<std::string> requireCaFile(const std::string& given, const FileMakerPathConverter& convert);
    // Where the sign-in's credentials come from (credential_sources.h), the
    // first ones fetched; records why there are none.
    std::optional<SignIn> requireSignIn(const std::string& accessKeyId, const std::string& secretKey,
                                        const CredentialOptions& options, const std::string& caFile,
                                        const FileMakerPathConverter& convert);
    // A profile file: the one given (a path as above), else `defaultName`
    // in ~/.aws of the user the host runs as.
    std::optional<ProfileFile> requireProfileFile(const std::string& given, const char* defaultName,
                                                  const FileMakerPathConverter& convert);
    // The checks a download and an upload share, in their order: credentials,
    // bucket, key, file path.
    bool requireTransferTexts(const OptionalText& bucket, const OptionalText& key,
                              const OptionalText& filePath, std::string_view source);
    // Those checks and what the transfer needs, copied (transfer_ops.cpp);
    // nullopt when a check failed and recorded why. An upload's headers
    // come from the file's name and `options`.
    std::optional<DownloadJob> prepareDownload(const OptionalText& bucket, const OptionalText& key,
                                               const OptionalText& filePath,
                                               const FileMakerPathConverter& convert,
                                               std::string_view source);
    std::optional<UploadJob> prepareUpload(const OptionalText& bucket, const OptionalText& key,
                                           const OptionalText& filePath, const ObjectOptions& options,
                                           const FileMakerPathConverter& convert, std::string_view source);
    // The client of an upload: its parts may take longer than a call's default allows.
    s3::Client uploadClient() const;
    // Records a transfer that did not end done; answers whether it did.
    bool recordTransferEnd(const TransferEnd& end, std::string_view source);
    // Records "-4" and answers false when the options are refused, or name
    // a key outside `allowed` (`what` says what takes them: "an upload").
    bool requireOptions(const ObjectOptions& options, std::span<const std::string_view> allowed,
                        std::string_view what, std::string_view source);
    // Hands the work to `transfers`; the ID, or the error answer.
    std::string beginTransfer(BackgroundTransfers& transfers, uint64_t session, const ObjectOptions& options,
                              TransferWork work, std::string_view source, bool countsFiles = false);
    // The checks both folder transfers share, in their order: credentials,
    // bucket, the prefix's length, the folder path; then its local path.
    std::optional<std::string> requireFolderTexts(const OptionalText& bucket, const OptionalText& prefix,
                                                  const OptionalText& folderPath,
                                                  const FileMakerPathConverter& convert, std::string_view source);
    // Records that the session has no transfer of the ID given ("-4").
    void recordNoSuchTransfer(std::string_view source);
    // A client from the stored credentials, endpoint and addressing; signed
    // for m_region when applyRegion and it is not empty, else us-east-1.
    s3::Client makeClient(bool applyRegion, long requestTimeoutMs = 3000) const;
    // The service's words for a failed call, recorded as a -400 failure.
    void recordServiceError(const s3::Error& error, std::string_view source);

    // Absent until the first successful authentication; empty when it named no region.
    std::optional<std::string> m_region;
    // Listing cache of the last bucket listing.
    std::optional<std::string> m_nextContinuationToken;
    bool m_isTruncated = false;
    std::vector<s3::Object> m_objects;

    SvxError m_error;
    // 0: no service selected; 1: S3 selected by a successful authentication.
    int32_t m_module = 0;
    // Where the signing keys come from: empty keys until the first successful authentication.
    std::shared_ptr<s3::CredentialsSource> m_credentials =
        std::make_shared<s3::CredentialsSource>(s3::Credentials{});
    // Empty: the AWS endpoints of the region.
    std::string m_endpoint;
    bool m_virtualAddressing = true;
    // Absolute path of the CA certificates HTTPS peers are checked against;
    // empty: the system's.
    std::string m_caFile;
    std::string m_currentFolder;
};
