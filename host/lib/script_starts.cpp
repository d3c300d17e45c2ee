#include "script_starts.h"

#include "fmx/host.h"
#include "values.h"

#include <mutex>
#include <utility>
#include <vector>

namespace fmx::host {
namespace {

constexpr int kNoMessage = -1;

// The message this thread is delivering to the plug-in; kNoMessage: none.
thread_local int t_message = kNoMessage;

struct Recorded {
    std::mutex lock;
    std::vector<ScriptStart> starts;
};

Recorded& recorded() {
    static Recorded instance;
    return instance;
}

std::string utf8Of(const Text* text) { return text ? toUtf8(text->units) : std::string(); }

}  // namespace

std::vector<ScriptStart> takeScriptStarts() {
    Recorded& all = recorded();
    std::lock_guard guard(all.lock);
    return std::exchange(all.starts, {});
}

namespace detail {

int16_t startScript(const Text* file, const Text* script, uint8_t control, const Data* parameter) {
    ScriptStart start;
    start.file = utf8Of(file);
    start.script = utf8Of(script);
    start.control = control;
    if (parameter) start.parameter = toUtf8(parameter->text.units);
    if (t_message != kNoMessage) start.duringMessage = static_cast<uint8_t>(t_message);
    const bool onHostThread = start.duringMessage.has_value();
    Recorded& all = recorded();
    std::lock_guard guard(all.lock);
    all.starts.push_back(std::move(start));
    return onHostThread ? kErrorNone : kErrorInvalid;
}

MessageOnThisThread::MessageOnThisThread(uint8_t message) : m_previous(t_message) { t_message = message; }

MessageOnThisThread::~MessageOnThisThread() { t_message = m_previous; }

}  // namespace detail
}  // namespace fmx::host
