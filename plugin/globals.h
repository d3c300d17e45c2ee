// The plug-in's process-wide state.
//
// gFMX_ExternCallPtr is exported (the host finds it by name) and points at
// the record of the current, or last, entry-point call. m_objFuncs holds the
// storage engines of the host's sessions between the init and shutdown
// messages, m_transfers the background transfers of all of them. The logger is one for the whole process while logging is on:
// CurrentLogger() answers it (or null), and a call keeps the logger it got
// for all its lines, so switching logging off in one session never pulls the
// logger from under another session's call.
#pragma once

#include "fmx/call_record.h"

#include <functional>
#include <memory>

class SessionEngines;
class BackgroundTransfers;
class PluginLogger;

extern "C" __attribute__((visibility("default"))) fmx::CallRecord* gFMX_ExternCallPtr;

extern SessionEngines* m_objFuncs;

// The interface version the host announced at init. The host rewrites its
// call record for every message, some of them while functions run on other
// threads, so a function reads the version from here, never from the record.
int16_t HostExtensionVersion();
void SetHostExtensionVersion(int16_t version);
extern BackgroundTransfers* m_transfers;

std::shared_ptr<PluginLogger> CurrentLogger();
// On: makes the logger with `make` unless there is one (so two sessions that
// switch it on at once make one). Off: drops it; it writes its ended line
// once the last call holding it has returned.
void SwitchLogging(bool on, const std::function<std::shared_ptr<PluginLogger>()>& make = {});
