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
// transferFieldNamed reads a property name, whatever its case;
// transferStatusText gives that property as text (message, code and
// source the empty text unless it failed). stateName gives a state's name.
// Pure functions.
#pragma once

#include "storage/background_transfers.h"

#include <optional>
#include <string>
#include <string_view>

enum class TransferField {
    kState, kBytesDone, kBytesTotal, kPercent, kSecondsElapsed, kBytesPerSecond, kMessage, kCode, kSource
};

std::optional<TransferField> transferFieldNamed(std::string_view name);
std::string transferStatusJson(const TransferSnapshot& snapshot);
std::string transferStatusText(TransferField field, const TransferSnapshot& snapshot);
std::string_view stateName(TransferState state);
