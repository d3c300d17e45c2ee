#include "plugin/last_error_function.h"

#include "plugin/case_mapping.h"
#include "storage/sv_funcs.h"

namespace {

bool AsksForFullText(const Arguments& arguments) {
    if (arguments.count() == 0) return true;
    const std::string errorType = *arguments.text(0);
    if (errorType.empty()) return true;
    const std::string lower = LowerCase(errorType);
    return lower == "text" || lower == "1";
}

}  // namespace

std::string STVN_GetLastError(const Call& call) {
    return AsksForFullText(call.arguments) ? call.engine.getLastError() : call.engine.getLastErrorCode();
}
