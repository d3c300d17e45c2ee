#include "storage/sv_funcs.h"

#include "storage/object_options.h"
#include "storage/paths.h"

SvFuncs::SvFuncs() : m_currentFolder(workingDirectory()) {}

SvFuncs::~SvFuncs() = default;

void SvFuncs::SetError(const std::string& message, const std::string& code,
                       const std::string& source) {
    m_error.setError(message, code, source);
}

std::string SvFuncs::getLastError() const { return m_error.getError(); }

std::string SvFuncs::getLastErrorCode() const { return m_error.code(); }

std::string SvFuncs::debug() const { return {}; }

std::optional<std::string> SvFuncs::requireLocalPath(const std::string& given,
                                                     const FileMakerPathConverter& convert,
                                                     std::string_view source) {
    LocalPath local = localPath(given, convert);
    if (local.ok()) return std::move(local.path);
    m_error.setError(local.error, "-4", source);
    return std::nullopt;
}

bool SvFuncs::requireOptions(const ObjectOptions& options, std::span<const std::string_view> allowed,
                             std::string_view what, std::string_view source) {
    std::string problem = options.error;
    if (problem.empty()) {
        const std::string refused = firstKeyNotIn(options, allowed);
        if (!refused.empty()) problem = "The option " + quotedPiece(refused) + " cannot be used with " +
                                        std::string(what) + ".";
    }
    if (problem.empty()) return true;
    m_error.setError(problem, "-4", source);
    return false;
}
