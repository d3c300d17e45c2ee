// How fmhost prints results: each one followed by a line feed, or with
// --json as one JSON string per line (so a result that holds line feeds
// stays one line). A container prints as its file name and its streams
// with their sizes, in their order, and its pixel size when it has one:
//   container "a.jpg": "FNAM" 10, "JPEG" 631, "SIZE" 4; 3 x 2
//   {"container":"a.jpg","streams":{"FNAM":10,"JPEG":631,"SIZE":4},"width":3,"height":2}
// A script start the plug-in asked for prints with the message it came
// during, or as refused when it came during none; no parameter is "with
// nothing" (null in JSON):
//   script "Upload Done" in "" (control 2) with "17" at Idle
//   script "Upload Done" in "Invoices" (control 2) with nothing refused: not on the host's thread
//   {"script":"Upload Done","file":"","control":2,"parameter":"17","message":"Idle"}
#pragma once

#include "fmx/host.h"

#include <ostream>
#include <string>

namespace fmhost {

// `utf8` as a JSON string: quotes, backslashes and control characters
// escaped, everything else as it is.
std::string jsonString(const std::string& utf8);

void printResult(std::ostream& out, const fmx::host::Value& result, bool json);
void printScriptStart(std::ostream& out, const fmx::host::ScriptStart& start, bool json);

}  // namespace fmhost
