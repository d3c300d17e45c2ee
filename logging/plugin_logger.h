// PluginLogger: the plug-in's optional log file, one stamped line per event.
//
// At most one logger exists (the plug-in's m_pl); it is created when logging
// is switched on and destroyed when it is switched off or the plug-in stops.
// Every line opens the file, writes "YY-MM-DD HH:MM:SS", one tab plus one per
// nesting level, the text and a line feed, flushes and closes again, so no
// handle stays open between lines. EnteringFunction/ExitingFunction move the
// nesting level; parameter lines stand at the depth of their entry line.
// Nothing is reported to callers: a line that cannot be written is dropped.
//
// The folder walk (GetIntoLogDirectory, ClearLog, CreateDefaultPath) changes
// the working directory of the whole process and leaves it changed; callers
// must not rely on a fixed working directory. Host thread only, no locking.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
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
    // Enters (creating when missing) every folder of m_logPath above
    // "LogFile.txt"; answers whether it got all the way.
    bool GetIntoLogDirectory();

    const std::string& logPath() const { return m_logPath; }
    int64_t indent() const { return m_indent; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const;
    };

    LogClock m_clock;
    int64_t m_indent = 0;
    std::string m_logPath;
    std::string m_productName;
    std::unique_ptr<std::FILE, FileCloser> m_file;
};

// Writes "<home>/Desktop/KVORA/<productName>/LogFile.txt" into path after
// making the two folders; leaves path unchanged when they cannot be made.
void CreateDefaultPath(const std::string& productName, std::string& path);
// Deletes the log file at the default location of productName, if any.
void DeleteLog(const std::string& productName);
// The local time stamp of a log line, "%y-%m-%d %H:%M:%S".
std::string LogTimeStamp(std::time_t when);
