#include "logging/plugin_logger.h"

#include "logging/home_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

namespace {

constexpr const char* kLogFileName = "LogFile.txt";
constexpr const char* kSessionStarted = "************* SESSION STARTED *************";
constexpr const char* kSessionEnded = "************* SESSION ENDED *************";
constexpr const char* kContentCleared = "************* CONTENT CLEARED *************";
constexpr mode_t kFolderMode = 0777;  // before the process's umask

// Changes into `folder`, creating it first when it cannot be entered.
bool EnterOrCreate(const std::string& folder) {
    if (chdir(folder.c_str()) == 0) return true;
    return mkdir(folder.c_str(), kFolderMode) == 0 && chdir(folder.c_str()) == 0;
}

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
    : m_clock(clock), m_productName(productName) {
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
        if (OpenLogFile()) WriteLine(kSessionEnded);
    } catch (...) {
    }
    CloseLogFile();
}

bool PluginLogger::GetIntoLogDirectory() {
    bool first = true;
    std::string_view rest = m_logPath;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string component(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty()) continue;
        if (component == kLogFileName) return true;
        if (!EnterOrCreate(first ? "/" + component : component)) return false;
        first = false;
    }
    return true;
}

// A walk that stopped short leaves the process in some folder above the log
// location; opening "LogFile.txt" there would create or truncate a file that
// is not ours, so the log counts as unreachable instead.
bool PluginLogger::OpenLogFile() {
    if (m_logPath.empty()) return false;
    try {
        if (!GetIntoLogDirectory()) return false;
        m_file.reset(std::fopen(kLogFileName, "a+t"));
    } catch (const std::exception&) {
    }
    return m_file != nullptr;
}

void PluginLogger::CloseLogFile() { m_file.reset(); }

void PluginLogger::WriteLine(const std::string& text) {
    if (!OpenLogFile()) return;
    if (std::FILE* out = std::fopen(m_logPath.c_str(), "a")) {
        std::string line = LogTimeStamp(m_clock());
        line.append(static_cast<size_t>(std::max<int64_t>(m_indent + 1, 1)), '\t');
        line += text;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
        std::fclose(out);
    }
    CloseLogFile();
}

void PluginLogger::EnteringFunction(const std::string& name) {
    WriteLine("FUNCTION ENTER: " + name);
    ++m_indent;
}

void PluginLogger::ExitingFunction(const std::string& name) {
    --m_indent;
    WriteLine("FUNCTION EXIT: " + name);
}

void PluginLogger::WriteParameter(const std::string& name, const std::string& value) {
    --m_indent;
    WriteLine("PARAM: " + name + " VAL: " + value);
    ++m_indent;
}

void PluginLogger::ClearLog() {
    if (m_logPath.empty() || !GetIntoLogDirectory()) return;
    std::FILE* emptied = std::fopen(kLogFileName, "wt");
    if (!emptied) return;
    std::fclose(emptied);
    m_file.reset();
    WriteLine(kContentCleared);
}

int PluginLogger::SetLogPath(const std::string& path) {
    if (m_logPath.empty()) CreateDefaultPath(m_productName, m_logPath);
    m_logPath = path;
    return 0;
}

void CreateDefaultPath(const std::string& productName, std::string& path) {
    const std::string desktop = HomeDirectory() + "/Desktop";
    if (chdir(desktop.c_str()) != 0) {
        // Without a Desktop folder the product folders are made where we stand.
    }
    if (!EnterOrCreate("KVORA") || !EnterOrCreate(productName)) return;
    path = desktop + "/KVORA/" + productName + "/" + kLogFileName;
}

void DeleteLog(const std::string& productName) {
    std::string path;
    CreateDefaultPath(productName, path);
    if (!path.empty()) std::remove(path.c_str());
}
