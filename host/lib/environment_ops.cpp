// The calculation environment's Get functions and path conversion, with the
// folders and error details they answer from.
#include "call_hooks.h"
#include "environment.h"
#include "values.h"

#include "fmx/host.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

using fmx::host::detail::enterCall;

namespace fmx::host {
namespace {

// The folder made for this process when no other was set, removed with the
// process.
class DefaultFolder {
public:
    ~DefaultFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    // Empty when it cannot be made.
    const std::string& path() {
        if (m_path.empty()) {
            const char* base = std::getenv("TMPDIR");
            std::string pattern = std::string(base && *base ? base : "/tmp") + "/fmhost-XXXXXX";
            if (::mkdtemp(pattern.data())) m_path = pattern;
        }
        return m_path;
    }

private:
    std::string m_path;
};

struct EnvironmentState {
    std::mutex lock;
    DefaultFolder defaultFolder;
    std::string temporaryRoot;  // empty: the default folder's
    std::string documents;      // empty: the default folder's
    std::map<uint64_t, std::u16string> errorDetails;
};

EnvironmentState& state() {
    static EnvironmentState instance;
    return instance;
}

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

// Makes the folder when missing; a failure shows when the folder is used.
std::string made(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return withSlash(folder);
}

// Empty when the default folder is wanted and cannot be made.
std::string chosenOrDefault(EnvironmentState& s, const std::string& chosen, const char* inDefault) {
    if (!chosen.empty()) return chosen;
    const std::string& folder = s.defaultFolder.path();
    return folder.empty() ? folder : folder + inDefault;
}

errcode getFunctionValue(int16_t which, uint64_t sessionId, std::u16string& value) {
    std::string folder;
    switch (which) {
        case kGetTemporaryPath: folder = temporaryFolder(sessionId); break;
        case kGetDocumentsPath: folder = documentsFolder(); break;
        case kGetLastExternalErrorDetail: value = lastExternalErrorDetail(sessionId); return kErrorNone;
        default: return kErrorUnknown;
    }
    if (folder.empty()) return kErrorUnavailable;
    value = toUtf16(folder);
    return kErrorNone;
}

}  // namespace

void setTemporaryRoot(const std::string& folder) {
    std::lock_guard guard(state().lock);
    state().temporaryRoot = folder;
}

void setDocumentsFolder(const std::string& folder) {
    std::lock_guard guard(state().lock);
    state().documents = folder;
}

std::string temporaryFolder(uint64_t sessionId) {
    EnvironmentState& s = state();
    std::lock_guard guard(s.lock);
    std::string root = chosenOrDefault(s, s.temporaryRoot, "/Temporary");
    return root.empty() ? root : made(withSlash(root) + "S" + std::to_string(sessionId));
}

std::string documentsFolder() {
    EnvironmentState& s = state();
    std::lock_guard guard(s.lock);
    std::string folder = chosenOrDefault(s, s.documents, "/Documents");
    return folder.empty() ? folder : made(folder);
}

std::u16string lastExternalErrorDetail(uint64_t sessionId) {
    EnvironmentState& s = state();
    std::lock_guard guard(s.lock);
    auto found = s.errorDetails.find(sessionId);
    return found == s.errorDetails.end() ? std::u16string() : found->second;
}

namespace detail {

void setLastExternalErrorDetail(uint64_t sessionId, std::u16string detail) {
    EnvironmentState& s = state();
    std::lock_guard guard(s.lock);
    if (detail.empty())
        s.errorDetails.erase(sessionId);
    else
        s.errorDetails[sessionId] = std::move(detail);
}

}  // namespace detail
}  // namespace fmx::host

extern "C" {

fmx::errcode FM_ExprEnv_EvaluateGetFunction(const fmx::ExprEnv& env, int16_t which,
                                            fmx::Data& result, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return fmx::host::kErrorHostFailed;
    std::u16string value;
    fmx::errcode code = fmx::host::getFunctionValue(which, env.sessionId, value);
    if (code == fmx::host::kErrorNone) result = fmx::host::detail::textData(value);
    return code;
}

fmx::errcode FM_ExprEnv_EvaluateConvertFromFileMakerPath(const fmx::ExprEnv& env,
                                                         const fmx::Text& fmPath, int32_t format,
                                                         fmx::Text& out, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return fmx::host::kErrorHostFailed;
    (void)env;  // relative paths are read against the one documents folder
    if (format != fmx::kPathFormatPosix) return fmx::host::kErrorUnavailable;
    fmx::host::PathConversion converted =
        fmx::host::convertFromFileMakerPath(fmx::host::toUtf8(fmPath.units));
    if (converted.code == fmx::host::kErrorNone) out.units = fmx::host::toUtf16(converted.path);
    return converted.code;
}

}  // extern "C"
