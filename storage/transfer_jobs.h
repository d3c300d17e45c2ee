// One upload or download whose checks have passed, ready to run.
//
// The engine checks a transfer's texts and options on the caller's thread
// and copies everything the transfer needs into a job: the client (its
// credentials, region, endpoint and CA file), the names, the resolved file
// path and the upload's headers. A job therefore never reads the session's
// engine again and may run on any thread, while the session goes on with
// other calls. runUpload and runDownload block their thread until the
// transfer has ended and answer how it ended; STVN_PostObject and
// STVN_GetObject run them on the host's thread, the background transfers
// on the transfer pool's.
//
// A download writes a temporary file beside its destination and renames it
// into place only once every byte has arrived and been checked, so a failed
// or cancelled download leaves no file of its own and an existing file as
// it was. A cancel that comes when the last byte has arrived, before the
// file is flushed and renamed into place, still cancels the download; one
// that comes during the flush is too late. For an upload a cancel can only
// stop what the server has not stored yet (see s3/transfer.h).
#pragma once

#include "s3/client.h"
#include "s3/transfer.h"
#include "storage/download_target.h"
#include "storage/transfer_state.h"

#include <string>

struct UploadJob {
    s3::Client client;
    std::string bucket;
    std::string key;
    std::string path;  // a regular file's path, as it was found
    s3::UploadHeaders headers;
};

struct DownloadJob {
    s3::Client client;
    std::string bucket;
    std::string key;
    std::string destination;  // after the volume rule
    std::string volumeRoot;   // the root that rule used
};

TransferEnd runUpload(const UploadJob& job, const TransferWatch& watch = {});
TransferEnd runDownload(const DownloadJob& job, const TransferWatch& watch = {});

// How a transfer the S3 layer answered ended, as the two above tell it, for
// a transfer of its own making (a file of a folder): a download's target is
// committed here once every byte arrived and no cancel came.
TransferEnd uploadEnd(const s3::TransferOutcome& outcome);
TransferEnd downloadEnd(const s3::DownloadOutcome& outcome, FileDownloadTarget& target, const TransferWatch& watch);
