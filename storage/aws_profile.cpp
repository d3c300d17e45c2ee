#include "storage/aws_profile.h"

#include "storage/options.h"
#include "storage/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The blanks inside brackets folded: "[ profile  dev ]" names "profile dev".
std::string foldedBlanks(std::string_view text) {
    std::string folded;
    for (char c : withoutBlanks(text)) {
        const bool blank = c == ' ' || c == '\t';
        if (blank && !folded.empty() && folded.back() == ' ') continue;
        folded += blank ? ' ' : c;
    }
    return folded;
}

void setKnown(ProfileSettings& settings, const std::string& key, std::string_view value) {
    std::string* field = key == "aws_access_key_id"       ? &settings.accessKeyId
                         : key == "aws_secret_access_key" ? &settings.secretKey
                         : key == "aws_session_token"     ? &settings.sessionToken
                         : key == "region"                ? &settings.region
                         : key == "endpoint_url"          ? &settings.endpointUrl
                                                          : nullptr;
    if (field) *field = std::string(value);
}

// A setting of `from` that is there replaces that of `into`.
void overlay(ProfileSettings& into, const ProfileSettings& from) {
    for (auto member : {&ProfileSettings::accessKeyId, &ProfileSettings::secretKey, &ProfileSettings::sessionToken,
                        &ProfileSettings::region, &ProfileSettings::endpointUrl}) {
        if (!(from.*member).empty()) into.*member = from.*member;
    }
}

struct FileText {
    std::optional<std::string> text;  // nullopt: missing or unreadable
    bool missing = false;
    std::string problem;  // why it cannot be read
};

// Non-blocking, so that a FIFO given by mistake cannot hang the host; it is
// then refused as not a regular file.
FileText readProfileFile(const std::string& path) {
    FileText file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.missing = errno == ENOENT;
        file.problem = std::strerror(errno);
        return file;
    }
    struct stat status {};
    std::string text;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        file.problem = "not a regular file";
    } else if (status.st_size > static_cast<off_t>(kMaxProfileFileBytes)) {
        file.problem = "larger than 1 MiB";
    } else {
        text.resize(static_cast<size_t>(status.st_size));
        const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
        if (got < 0) file.problem = std::strerror(errno);
        text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    }
    ::close(fd);
    if (file.problem.empty()) file.text = std::move(text);
    return file;
}

std::string keysMissing(const ProfileSettings& settings) {
    if (settings.accessKeyId.empty() && settings.secretKey.empty()) {
        return "aws_access_key_id and aws_secret_access_key";
    }
    return settings.accessKeyId.empty() ? "aws_access_key_id" : "aws_secret_access_key";
}

}  // namespace

std::optional<ProfileSettings> readSection(std::string_view text, std::string_view section) {
    std::optional<ProfileSettings> found;
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ' ' || line.front() == '\t') continue;  // blank or nested
        if (line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.rfind(']');
            inSection = close != std::string_view::npos && foldedBlanks(line.substr(1, close - 1)) == section;
            if (inSection && !found) found.emplace();
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        setKnown(*found, lowerAscii(withoutBlanks(line.substr(0, equals))), withoutBlanks(line.substr(equals + 1)));
    }
    return found;
}

LoadedProfile loadProfile(const std::string& name, const ProfileFile& credentials, const ProfileFile& config) {
    const std::string profile = "Profile " + name;
    const std::string configSection = name == "default" ? "default" : "profile " + name;
    struct Place {
        const ProfileFile& file;
        std::vector<std::string> sections;  // the first one there counts
    };
    std::vector<std::string> configSections{configSection};
    if (name == "default") configSections.push_back("profile default");
    // The config file first, so that the credentials file's settings win.
    const std::vector<Place> places{{config, configSections}, {credentials, {name}}};
    LoadedProfile loaded;
    std::vector<std::string> holders;  // the files that hold the profile
    for (const Place& place : places) {
        const FileText file = readProfileFile(place.file.path);
        if (file.missing && !place.file.named) continue;
        if (file.missing) return {{}, profile + ": the file " + place.file.path + " does not exist."};
        if (!file.text) return {{}, profile + ": the file " + place.file.path + " cannot be read (" + file.problem + ")."};
        std::optional<ProfileSettings> section;
        for (const std::string& sectionName : place.sections) {
            if (!section) section = readSection(*file.text, sectionName);
        }
        if (!section) continue;
        overlay(loaded.settings, *section);
        holders.push_back(place.file.path);
    }
    if (holders.empty()) {
        return {{}, profile + " is neither [" + name + "] in " + credentials.path + " nor [" + configSection + "] in " +
                        config.path + "."};
    }
    std::string where = holders.front();
    if (holders.size() > 1) where += " and " + holders.back();
    if (loaded.settings.accessKeyId.empty() || loaded.settings.secretKey.empty()) {
        return {{}, profile + " has no " + keysMissing(loaded.settings) + " in " + where + "."};
    }
    if (!loaded.settings.endpointUrl.empty()) {
        const std::optional<std::string> endpoint = normaliseEndpoint(loaded.settings.endpointUrl);
        if (!endpoint) {
            return {{}, profile + ": the endpoint_url in " + where +
                            " is not http:// or https:// followed by a host and an optional port."};
        }
        loaded.settings.endpointUrl = *endpoint;
    }
    return loaded;
}
