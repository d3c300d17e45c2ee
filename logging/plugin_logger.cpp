#include "logging/plugin_logger.h"

#include "logging/home_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

namespace {

constexpr const char* kLogFileName = "LogFile.txt";
constexpr const char* kSessionStarted = "************* SESSION STARTED *************";
constexpr const char* kSessionEnded = "************* SESSION ENDED *************";
constexpr const char* kContentCleared = "************* CONTENT CLEARED *************";
constexpr mode_t kFolderMode = 0777;  // before the process's umask

bool IsEnterableFolder(const std::string& folder) {
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(folder.c_str(), X_OK) == 0;
}

// The folder is there to be entered, made first when it is not.
bool EnterOrCreate(const std::string& folder) {
    if (IsEnterableFolder(folder)) return true;
    return ::mkdir(folder.c_str(), kFolderMode) == 0 && IsEnterableFolder(folder);
}

// `name` taken from `base` the way a walk that stands in `base` takes it.
std::string Within(const std::string& base, const std::string& name) {
    return base.ends_with('/') ? base + name : base + "/" + name;
}

// The process's working directory, read, never changed.
std::string WorkingDirectory() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string("/") : here.string();
}

// Each logger has its own nesting level on each thread.
std::atomic<uint64_t> g_nextLoggerId{1};

}  // namespace

std::string LogTimeStamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[30];
    size_t length = std::strftime(buffer, sizeof buffer, "%y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, length);
}

void PluginLogger::FileCloser::operator()(std::FILE* file) const {
    std::fflush(file);
    std::fclose(file);
}

std::time_t SystemClockNow() { return std::time(nullptr); }

PluginLogger::PluginLogger(const std::string& productName, const std::string& logPath,
                           LogClock clock)
    : m_id(g_nextLoggerId++), m_clock(clock), m_productName(productName) {
    if (!logPath.empty()) {
        m_logPath = logPath;
    } else {
        CreateDefaultPath(productName, m_logPath);
    }
    WriteLine(kSessionStarted);
}

PluginLogger::~PluginLogger() {
    // Destruction runs inside the host's call: nothing may escape from it.
    try {
        std::lock_guard guard(m_lock);
        if (OpenLogFile_locked()) WriteLine_locked(kSessionEnded);
        m_file.reset();
    } catch (...) {
    }
}

int64_t& PluginLogger::Indent() const {
    thread_local uint64_t owner = 0;
    thread_local int64_t indent = 0;
    if (owner != m_id) {
        owner = m_id;
        indent = 0;
    }
    return indent;
}

int64_t PluginLogger::indent() const { return Indent(); }

std::string PluginLogger::logPath() const {
    std::lock_guard guard(m_lock);
    return m_logPath;
}

std::optional<std::string> PluginLogger::reachedFolder() const {
    std::lock_guard guard(m_lock);
    return m_reachedFolder;
}

bool PluginLogger::GetIntoLogDirectory() {
    std::lock_guard guard(m_lock);
    return GetIntoLogDirectory_locked();
}

// The first component is taken from "/", each later one from the folder
// before it; the walk stops at "LogFile.txt".
bool PluginLogger::GetIntoLogDirectory_locked() {
    m_reachedFolder.reset();
    std::string folder = "/";
    std::string_view rest = m_logPath;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string component(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty()) continue;
        if (component == kLogFileName) break;
        folder = Within(folder, component);
        if (!EnterOrCreate(folder)) return false;
    }
    m_reachedFolder = folder;
    return true;
}

bool PluginLogger::OpenLogFile() {
    std::lock_guard guard(m_lock);
    return OpenLogFile_locked();
}

// A walk that stopped short has not reached the log location; opening
// "LogFile.txt" where it stopped would create or truncate a file that is
// not ours, so the log counts as unreachable instead.
bool PluginLogger::OpenLogFile_locked() {
    if (m_logPath.empty()) return false;
    try {
        if (!GetIntoLogDirectory_locked()) return false;
        m_file.reset(std::fopen(Within(*m_reachedFolder, kLogFileName).c_str(), "a+t"));
    } catch (const std::exception&) {
    }
    return m_file != nullptr;
}

void PluginLogger::CloseLogFile() {
    std::lock_guard guard(m_lock);
    m_file.reset();
}

void PluginLogger::WriteLine(const std::string& text) {
    std::lock_guard guard(m_lock);
    WriteLine_locked(text);
}

// One write of the whole line in append mode: lines of other writers, even
// of other processes, land before or after it, never inside.
void PluginLogger::WriteLine_locked(const std::string& text) {
    if (!OpenLogFile_locked()) return;
    const int fd = ::open(m_logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        std::string line = LogTimeStamp(m_clock());
        line.append(static_cast<size_t>(std::max<int64_t>(Indent() + 1, 1)), '\t');
        line += text;
        line += '\n';
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
    m_file.reset();
}

void PluginLogger::EnteringFunction(const std::string& name) {
    WriteLine("FUNCTION ENTER: " + name);
    ++Indent();
}

void PluginLogger::ExitingFunction(const std::string& name) {
    --Indent();
    WriteLine("FUNCTION EXIT: " + name);
}

void PluginLogger::WriteParameter(const std::string& name, const std::string& value) {
    --Indent();
    WriteLine("PARAM: " + name + " VAL: " + value);
    ++Indent();
}

void PluginLogger::ClearLog() {
    std::lock_guard guard(m_lock);
    if (m_logPath.empty() || !GetIntoLogDirectory_locked()) return;
    std::FILE* emptied = std::fopen(Within(*m_reachedFolder, kLogFileName).c_str(), "wt");
    if (!emptied) return;
    std::fclose(emptied);
    m_file.reset();
    WriteLine_locked(kContentCleared);
}

int PluginLogger::SetLogPath(const std::string& path) {
    std::lock_guard guard(m_lock);
    if (m_logPath.empty()) CreateDefaultPath(m_productName, m_logPath);
    m_logPath = path;
    return 0;
}

void CreateDefaultPath(const std::string& productName, std::string& path) {
    const std::string desktop = HomeDirectory() + "/Desktop";
    // Without a Desktop folder the product folders are made where we stand.
    const std::string base = IsEnterableFolder(desktop) ? desktop : WorkingDirectory();
    const std::string kvora = Within(base, "KVORA");
    if (!EnterOrCreate(kvora) || !EnterOrCreate(Within(kvora, productName))) return;
    path = desktop + "/KVORA/" + productName + "/" + kLogFileName;
}

void DeleteLog(const std::string& productName) {
    std::string path;
    CreateDefaultPath(productName, path);
    if (!path.empty()) std::remove(path.c_str());
}
