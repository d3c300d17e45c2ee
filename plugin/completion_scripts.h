// Starting the scripts of ended background transfers.
//
// The host starts a FileMaker script only when asked from its own thread,
// so a transfer that ends on a worker only queues its script start
// (storage/background_transfers.h). At each Idle message the entry point
// calls StartCompletionScripts with that message's record: unless the host
// says it calls from elsewhere than its main thread (unsafeCalls) or offers
// no callback, each queued start is handed to the record's cStartScript,
// exactly once: the script named by the transfer's script= option, in the
// file of its file= option, or an empty file text for the calling file
// (how a real host reads an empty file is to be verified on a server), with
// control kScriptResume, so a script that runs goes on afterwards, and the
// transfer's ID as the parameter. A start the host refuses is written to
// the log while logging is on.
#pragma once

#include "fmx/call_record.h"

void StartCompletionScripts(const fmx::CallRecord& record);
