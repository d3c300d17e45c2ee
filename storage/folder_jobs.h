// A folder upload or download whose checks have passed, ready to run as
// one background transfer.
//
// An upload walks the local folder (local_folder.h: no link inside it is
// followed; links and special files are ignored and named) and sends every
// regular file to the prefix and its relative path (folder_keys.h), with the
// content type of its name and the options' headers. A download lists every
// key under the prefix (ListObjectsV2, page by page) and writes each one's
// object to the folder and the key's rest, made beneath the folder without
// following links; a key that would write elsewhere is refused and never
// written, folder markers are ignored. Each file goes as STVN_PostObject
// and STVN_GetObject send it (multipart, ranged, checked, a download
// renamed into place only when whole).
//
// `parallel` files move at once on a pool of as many threads; each file's
// own parts or pieces share out the S3 layer's workers among them (at least
// one each), so a folder of large files keeps about as many requests in
// flight as one large file would, and a lone large file gets them all.
// With skipExisting a file whose size and ETag match the object (the MD5,
// or the multipart ETag by the part-size rule; see s3/file_etag.h) is left
// as it is and counted done and skipped.
//
// The watch counts: bytesTotal the bytes of all files once the walk or the
// listing is done, bytesDone every byte confirmed of any file (a skipped
// file's bytes at once), and the FileTally the files done, skipped, failed
// and ignored. A file that fails is listed with its key and error and the
// others go on. A cancel stops handing out files; those in flight stop as
// a single transfer stops (an open multipart upload aborted, a download's
// temporary file removed). The transfer ends cancelled when a cancel came
// before every file ended, else failed when a file failed ("-400", naming
// how many), else done. The jobs hold the walk's paths or the listing's
// keys, never a file's contents.
#pragma once

#include "s3/client.h"
#include "storage/object_options.h"
#include "storage/transfer_state.h"

#include <string>

struct FolderUploadJob {
    s3::Client client;
    std::string bucket;
    std::string prefix;  // a folderPrefix
    std::string folder;  // an existing folder's path, as it was found
    ObjectOptions options;  // headers for every file; parallel, skipExisting
};

struct FolderDownloadJob {
    s3::Client client;
    std::string bucket;
    std::string prefix;  // a folderPrefix
    std::string folder;  // after the volume rule; made when missing
    int parallel = kDefaultParallelFiles;
    bool skipExisting = false;
};

TransferEnd runFolderUpload(const FolderUploadJob& job, const TransferWatch& watch);
TransferEnd runFolderDownload(const FolderDownloadJob& job, const TransferWatch& watch);
