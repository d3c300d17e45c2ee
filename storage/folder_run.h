// What a folder upload and a folder download share (folder_jobs.h): the
// listing of a prefix, the pool that moves the files, and how each file's
// end and the whole transfer's end are counted. Any thread.
#pragma once

#include "s3/client.h"
#include "storage/transfer_state.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How one file of a folder ended.
struct FileEnd {
    TransferEnd end;
    bool unchanged = false;  // done without moving anything: it matched
};

// Every object under the prefix, page by page, in the service's order;
// a cancel ends it early with what was listed so far.
s3::Outcome<std::vector<s3::Object>> listPrefix(const s3::Client& client, const std::string& bucket,
                                                const std::string& prefix, const std::atomic<bool>* cancel);

// The parts or pieces one file may send at once when `parallel` files
// (of `files` in all) share `workers` of them: at least one.
int workersPerFile(int workers, int parallel, size_t files);

// Moves file 0 to count - 1 on `parallel` threads, each taking the next file
// as it is free, until every file was taken or a cancel came, and counts each
// end in the watch under its key. A file that throws ends failed ("-1").
void moveFiles(size_t count, int parallel, const TransferWatch& watch,
               const std::function<std::string(size_t)>& keyOf, const std::function<FileEnd(size_t)>& move);

// What the watch learns once the walk or the listing is done.
void announceTotals(const TransferWatch& watch, int64_t files, int64_t bytes);
// A file left as it was counts its bytes at once.
void countBytes(const TransferWatch& watch, int64_t bytes);
void countFailed(const TransferWatch& watch, std::string key, std::string message, std::string code);
void countIgnored(const TransferWatch& watch, std::string key, std::string reason);

// The end of the whole folder from its files' ends (see folder_jobs.h).
TransferEnd folderEnd(const TransferWatch& watch);
// A failure of the folder as a whole (its walk, its listing), before any file.
TransferEnd folderFailure(std::string message);
