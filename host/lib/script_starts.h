// The host's start-script callback and the message being delivered.
//
// PluginModule::send() marks the calling thread for the duration of each
// message (MessageOnThisThread) and hands the plug-in startScript() in the
// record; startScript() records each call with that mark (host.h, ScriptStart).
#pragma once

#include "fmx/fmx.h"

#include <cstdint>

namespace fmx::host::detail {

int16_t startScript(const Text* file, const Text* script, uint8_t control, const Data* parameter);

class MessageOnThisThread {
public:
    explicit MessageOnThisThread(uint8_t message);
    ~MessageOnThisThread();
    MessageOnThisThread(const MessageOnThisThread&) = delete;
    MessageOnThisThread& operator=(const MessageOnThisThread&) = delete;

private:
    int m_previous;
};

}  // namespace fmx::host::detail
