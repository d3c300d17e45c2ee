#include "output.h"

#include "fmx/host.h"

#include <cstdio>

namespace fmhost {

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out.push_back(c);
                }
        }
    }
    return out + "\"";
}

namespace {

std::string describe(const fmx::host::Container& container, bool json) {
    std::string streams;
    for (const auto& stream : container.streams()) {
        if (!streams.empty()) streams += json ? "," : ", ";
        streams += jsonString(stream.type) + (json ? ":" : " ") + std::to_string(stream.size);
    }
    auto size = container.pixelSize();
    std::string name = jsonString(container.fileName());
    if (json) {
        std::string pixels = size ? ",\"width\":" + std::to_string(size->first) +
                                        ",\"height\":" + std::to_string(size->second)
                                  : "";
        return "{\"container\":" + name + ",\"streams\":{" + streams + "}" + pixels + "}";
    }
    std::string pixels = size ? "; " + std::to_string(size->first) + " x " + std::to_string(size->second) : "";
    return "container " + name + (streams.empty() ? " (no streams)" : ": " + streams) + pixels;
}

std::string messageName(uint8_t message) {
    switch (message) {
        case fmx::kMessageInit: return "Init";
        case fmx::kMessageIdle: return "Idle";
        case fmx::kMessageShutdown: return "Shutdown";
        case fmx::kMessageGetString: return "GetString";
        case fmx::kMessageSessionShutdown: return "SessionShutdown";
        default: return "message " + std::to_string(message);
    }
}

}  // namespace

void printScriptStart(std::ostream& out, const fmx::host::ScriptStart& start, bool json) {
    const std::string script = jsonString(start.script);
    const std::string file = jsonString(start.file);
    const std::string control = std::to_string(start.control);
    if (json) {
        out << "{\"script\":" << script << ",\"file\":" << file << ",\"control\":" << control
            << ",\"parameter\":" << (start.parameter ? jsonString(*start.parameter) : "null") << ",\"message\":"
            << (start.duringMessage ? jsonString(messageName(*start.duringMessage)) : "null") << "}\n";
        return;
    }
    out << "script " << script << " in " << file << " (control " << control << ") with "
        << (start.parameter ? jsonString(*start.parameter) : "nothing")
        << (start.duringMessage ? " at " + messageName(*start.duringMessage) : " refused: not on the host's thread")
        << '\n';
}

void printResult(std::ostream& out, const fmx::host::Value& result, bool json) {
    if (const auto* container = std::get_if<fmx::host::Container>(&result)) {
        out << describe(*container, json) << '\n';
        return;
    }
    std::string text = fmx::host::toUtf8(fmx::host::asText(result));
    out << (json ? jsonString(text) : text) << '\n';
}

}  // namespace fmhost
