#include "plugin/stvn_strings.h"

namespace {

// Host string 131, the options: the plug-in ID "STVN", "1", no preferences
// dialog ("n"), "n", Init and Shutdown ("Y"), Idle ("Y": the scripts of
// ended transfers start there), SessionShutdown and FileShutdown ("Y": state
// is kept per session), "n". No help URL (132).
constexpr StringEntry kEnglish[] = {
    {"STVN 128", u"Stratovane"},
    {"STVN 129", u"Amazon S3 storage for your solution: buckets, objects, uploads, downloads, "
                 u"copies and presigned links."},
    {"STVN 131", u"STVN1nnYYYn"},
    {"STVN 132", u""},

    {"STVN 150", u"STVN_Version( { versionType } )"},
    {"STVN 153", u"STVN_GetLastError( { errorType } )"},
    {"STVN 200", u"STVN_UseCredentials( service ; accessKeyId ; secretKey { ; options } )"},
    {"STVN 201", u"STVN_ListAllBuckets"},
    {"STVN 202", u"STVN_GetBucket( bucket { ; prefix ; delimiter ; maxKeys ; continuationToken } )"},
    {"STVN 203", u"STVN_GetBucketProperty( propertyName ; index )"},
    {"STVN 204", u"STVN_CreateBucket( bucket )"},
    {"STVN 205", u"STVN_DeleteBucket( bucket )"},
    {"STVN 206", u"STVN_GetObject( bucket ; key ; filePath )"},
    {"STVN 207", u"STVN_PostObject( bucket ; key ; filePath { ; deleteAfterPost } )"},
    {"STVN 208", u"STVN_CopyObject( sourceBucket ; sourceKey ; destinationBucket ; destinationKey )"},
    {"STVN 209", u"STVN_DeleteObject( bucket ; key )"},
    {"STVN 210", u"STVN_GetPresignedURL( bucket ; key { ; expiresInMinutes } )"},
    {"STVN 211", u"STVN_LogSet( switch { ; path } )"},
    {"STVN 212", u"STVN_LogClear"},
    {"STVN 213", u"STVN_Debug"},
    {"STVN 214", u"STVN_PutContainer( bucket ; key ; container { ; options } )"},
    {"STVN 215", u"STVN_GetContainer( bucket ; key { ; options } )"},
    {"STVN 216", u"STVN_HeadObject( bucket ; key { ; property } )"},
    {"STVN 217", u"STVN_GetPresignedLink( bucket ; key ; method { ; expiresInMinutes ; options } )"},
    {"STVN 218", u"STVN_BeginUpload( bucket ; key ; filePath { ; options } )"},
    {"STVN 219", u"STVN_BeginDownload( bucket ; key ; filePath { ; options } )"},
    {"STVN 220", u"STVN_TransferStatus( transferId { ; property } )"},
    {"STVN 221", u"STVN_CancelTransfer( transferId )"},
    {"STVN 222", u"STVN_WaitTransfer( transferId { ; seconds } )"},
    {"STVN 223", u"STVN_ListTransfers"},
    {"STVN 224", u"STVN_UploadFolder( bucket ; prefix ; folderPath { ; options } )"},
    {"STVN 225", u"STVN_DownloadFolder( bucket ; prefix ; folderPath { ; options } )"},

    {"STVN 350", u"Answers the plug-in's version: \"Short\" gives the number alone, \"Long\" "
                 u"(or nothing) the name and the number."},
    {"STVN 353", u"Answers why the last call failed: message, code and source on three lines, "
                 u"or with \"Number\" the code alone."},
    {"STVN 400", u"Signs in to the storage service (\"S3\") with an access key ID and a secret "
                 u"key; options such as \"region=eu-west-1\" follow the keys. Answers 0."},
    {"STVN 401", u"Lists the account's buckets, one name per line."},
    {"STVN 402", u"Lists one page of a bucket's objects, with an optional prefix, delimiter, "
                 u"maximum number of keys and continuation token. Answers 0."},
    {"STVN 403", u"Answers a property of the last listing: \"keys\", \"count\", \"istruncated\", "
                 u"or \"key\", \"etag\", \"size\", \"lastmodified\" and more of the object at an "
                 u"index from 0."},
    {"STVN 404", u"Creates a bucket in the region given at sign-in. Answers 0."},
    {"STVN 405", u"Deletes an empty bucket. Answers 0."},
    {"STVN 406", u"Downloads an object into a local file, making missing folders. Answers 0."},
    {"STVN 407", u"Uploads a local file as an object, and deletes the file afterwards on "
                 u"request. Answers 0."},
    {"STVN 408", u"Copies an object to another bucket or key on the service's side. Answers 0."},
    {"STVN 409", u"Deletes an object. Answers 0."},
    {"STVN 410", u"Answers a link that downloads an object without signing in, valid for the "
                 u"given minutes (seven days at most, seven days when not given)."},
    {"STVN 411", u"Switches the plug-in's log file on (1, yes, true) or off (0, no, false). "
                 u"Answers 0."},
    {"STVN 412", u"Empties the log file while logging is on. Answers 0."},
    {"STVN 413", u"Answers 0; reserved for diagnostics."},
    {"STVN 414", u"Uploads the file a container field holds as an object, with the content type of "
                 u"its name; a key that ends in \"/\" gets the file's name after it. Options: "
                 u"contenttype=, disposition=, cachecontrol=, meta-NAME=, storageclass=, sse=, "
                 u"kmskeyid=, acl=. Answers 0."},
    {"STVN 415", u"Answers a container that holds an object, named after the key's last part (or "
                 u"filename= in the options). Objects of 4 GiB or more cannot be held."},
    {"STVN 416", u"Answers an object's properties as JSON (exists, size, etag, contentType, "
                 u"lastModified, storageClass, serverSideEncryption, metadata), or the one property "
                 u"named; a missing object answers exists false."},
    {"STVN 417", u"Answers a link that lets anyone GET, PUT (upload), HEAD or DELETE one object "
                 u"without signing in, valid for the given minutes (seven days at most, seven days "
                 u"when not given). A PUT link can fix the type the uploader must send: "
                 u"\"contenttype=application/pdf\"."},
    {"STVN 418", u"Starts uploading a local file as an object in the background and answers the "
                 u"transfer's ID at once; options as for an upload, and \"script=NAME\" runs a script "
                 u"with the ID when it ends."},
    {"STVN 419", u"Starts downloading an object into a local file in the background and answers the "
                 u"transfer's ID at once; \"script=NAME\" runs a script with the ID when it ends."},
    {"STVN 420", u"Answers a transfer's state (running, done, failed, cancelled) and progress as JSON, "
                 u"or the one property named, such as \"percent\"."},
    {"STVN 421", u"Stops a transfer: nothing of it is left behind, and an existing file stays. "
                 u"Answers 0."},
    {"STVN 422", u"Waits until a transfer ends, at most the given seconds (60 when not given, at most), "
                 u"and answers its state."},
    {"STVN 423", u"Lists this session's transfers, one ID per line: the running ones and those "
                 u"ended and not yet read."},
    {"STVN 424", u"Starts uploading every file under a local folder to the prefix and the file's path "
                 u"there, many at once, in the background, and answers the transfer's ID at once; options as "
                 u"for an upload, \"parallel=N\" files at once, \"skipexisting=1\" to leave unchanged ones."},
    {"STVN 425", u"Starts downloading every object under a prefix into a local folder and the key's path "
                 u"there, many at once, in the background, and answers the transfer's ID at once; "
                 u"\"parallel=N\", \"skipexisting=1\", \"script=NAME\"."},
};

}  // namespace

std::span<const StringEntry> STVNStrings() { return kEnglish; }
