#include "plugin/system_log.h"

#include "tests/support/time_zone.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

namespace {

TEST(SystemLogLine, IsAnRfc3164UserInfoLineInLocalTimeWithEnglishMonth) {
    const test_support::ScopedTimeZone tokyo(test_support::kTokyoZone);
    // 2024-03-05 14:07:09 UTC
    EXPECT_EQ(SystemLogLine("Stratovane", "About to init SvFuncs", 1709647629),
              "<14>Mar  5 23:07:09 Stratovane: About to init SvFuncs");
}

// A datagram socket standing in for the syslog daemon.
class FakeDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/stv-syslog-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/log";
        m_fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, m_path.c_str());
        ASSERT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        close(m_fd);
        std::filesystem::remove_all(m_folder);
    }
    std::string receive() {
        char buffer[512];
        ssize_t got = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return got < 0 ? std::string("<nothing>") : std::string(buffer, static_cast<size_t>(got));
    }

    std::string m_folder;
    std::string m_path;
    int m_fd = -1;
};

TEST_F(FakeDaemon, ReceivesOneDatagramPerLineWithOurIdent) {
    WriteSystemLog("Got to this point!", m_path.c_str());
    const std::regex pattern(R"(<14>[A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d Stratovane: Got to this point!)");
    std::string line = receive();
    EXPECT_TRUE(std::regex_match(line, pattern)) << line;
    EXPECT_EQ(receive(), "<nothing>");
}

}  // namespace
