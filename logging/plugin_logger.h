// PluginLogger: the plug-in's optional log file, one stamped line per event.
//
// At most one logger exists for the process; it is created when logging is
// switched on and destroyed when it is switched off or the plug-in stops.
// Every line opens the file, writes "YY-MM-DD HH:MM:SS", one tab plus one per
// nesting level, the text and a line feed in one append, and closes again, so
// no handle stays open between lines. EnteringFunction/ExitingFunction move
// the nesting level; parameter lines stand at the depth of their entry line.
// Nothing is reported to callers: a line that cannot be written is dropped.
//
// Many sessions write at once: lines are whole and never interleaved (one
// lock, one write per line), and the nesting level is the calling thread's,
// since a call runs on one thread from its entry line to its exit line.
//
// The folder walk (GetIntoLogDirectory, ClearLog, CreateDefaultPath) makes
// every missing folder of the log path by absolute paths and never changes
// the process's working directory, which is the host's. reachedFolder()
// answers where the last walk got to, for callers that keep a current folder
// of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Where a log line's time comes from: seconds since the epoch.
using LogClock = std::time_t (*)();
std::time_t SystemClockNow();

class PluginLogger {
public:
    // An empty logPath asks for the default location of productName. A test
    // passes a fixed clock to know the stamps beforehand.
    PluginLogger(const std::string& productName, const std::string& logPath,
                 LogClock clock = &SystemClockNow);
    ~PluginLogger();
    PluginLogger(const PluginLogger&) = delete;
    PluginLogger& operator=(const PluginLogger&) = delete;

    void WriteLine(const std::string& text);
    void EnteringFunction(const std::string& name);
    void ExitingFunction(const std::string& name);
    void WriteParameter(const std::string& name, const std::string& value);
    // Empties the file; afterwards it holds the one cleared line.
    void ClearLog();
    int SetLogPath(const std::string& path);

    bool OpenLogFile();
    void CloseLogFile();
    // Makes every missing folder of m_logPath above "LogFile.txt"; answers
    // whether it got all the way.
    bool GetIntoLogDirectory();

    std::string logPath() const;
    // The calling thread's nesting level.
    int64_t indent() const;
    // The log folder, when the last walk reached it.
    std::optional<std::string> reachedFolder() const;

private:
    struct FileCloser {
        void operator()(std::FILE* file) const;
    };

    bool OpenLogFile_locked();
    bool GetIntoLogDirectory_locked();
    void WriteLine_locked(const std::string& text);
    int64_t& Indent() const;

    const uint64_t m_id;  // tells this logger's nesting levels from an earlier one's
    const LogClock m_clock;
    mutable std::mutex m_lock;
    // Guarded by m_lock:
    std::string m_logPath;
    std::string m_productName;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::optional<std::string> m_reachedFolder;
};

// Writes "<home>/Desktop/KVORA/<productName>/LogFile.txt" into path after
// making the two folders (in the working directory when there is no Desktop
// folder, as ever); leaves path unchanged when they cannot be made.
void CreateDefaultPath(const std::string& productName, std::string& path);
// Deletes the log file at the default location of productName, if any.
void DeleteLog(const std::string& productName);
// The local time stamp of a log line, "%y-%m-%d %H:%M:%S".
std::string LogTimeStamp(std::time_t when);
