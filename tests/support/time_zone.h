// ScopedTimeZone: the process's local time zone for one test.
//
// Sets TZ (and tzset) and puts the previous value back when it goes. Tests
// of time formatting pin a zone far from UTC with it, so that a local time
// where UTC is meant (or the other way round) fails on any machine, CI's
// UTC included. The zones are POSIX TZ texts, which need no zone database.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace test_support {

// Nine hours ahead of UTC all year, as Tokyo.
inline constexpr const char* kTokyoZone = "JST-9";

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* saved = std::getenv("TZ")) m_saved = saved;
        use(zone);
    }
    ~ScopedTimeZone() {
        if (m_saved) {
            setenv("TZ", m_saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // Another zone within the same test.
    void use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> m_saved;
};

}  // namespace test_support
