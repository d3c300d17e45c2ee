// What STVN_TransferStatus and STVN_WaitTransfer answer for a snapshot of
// a background transfer (background_transfers.h).
//
// transferStatusJson gives one JSON object, in this order: state
// ("running", "done", "failed" or "cancelled"), bytesDone, bytesTotal,
// percent, secondsElapsed, bytesPerSecond and, for a failure only, the
// error's message, code and source. bytesTotal is 0 while the size is not
// known yet (a download before its first answer); percent is the whole
// percent of bytesTotal confirmed, 100 once done; secondsElapsed counts
// from the transfer's start to now, or to its end once it ended, with three
// decimals; bytesPerSecond is bytesDone over that time, a whole number.
// A folder transfer adds, after bytesPerSecond, filesDone, filesTotal and
// filesSkipped (of the done ones, those left as they were), then `failed`,
// an array of {"key","message","code"}, and `ignored`, an array of
// {"key","reason"} (entries that are no files to transfer).
// transferFieldNamed reads a property name, whatever its case, and
// transferFieldList names them all ("state, bytesDone, ... code or source");
// transferStatusText gives that property as text (message, code and
// source the empty text unless it failed; the files' fields the empty text
// unless it moves a folder, failed and ignored as their JSON arrays). stateName gives a state's name.
// Pure functions.
#pragma once

#include "storage/background_transfers.h"

#include <optional>
#include <string>
#include <string_view>

enum class TransferField {
    kState, kBytesDone, kBytesTotal, kPercent, kSecondsElapsed, kBytesPerSecond,
    kFilesDone, kFilesTotal, kFilesSkipped, kFailed, kIgnored,
    kMessage, kCode, kSource
};

std::optional<TransferField> transferFieldNamed(std::string_view name);
std::string transferFieldList();
std::string transferStatusJson(const TransferSnapshot& snapshot);
std::string transferStatusText(TransferField field, const TransferSnapshot& snapshot);
std::string_view stateName(TransferState state);
