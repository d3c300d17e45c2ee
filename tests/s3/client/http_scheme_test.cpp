// The HTTP layer speaks http and https only, whatever scheme a URL carries:
// libcurl would otherwise read local files or talk FTP, dict or gopher to
// whatever answers. The restriction must hold on the oldest libcurl the
// module runs with, where an option it does not know is silently ignored.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include "s3/http.h"
#include "tests/s3/client/fault_server.h"
#include "tests/support/temp_dir.h"

namespace s3_client_test {
namespace {

struct SchemeCase {
    const char* name;
    const char* scheme;  // spoken to the scripted server's port
};

std::ostream& operator<<(std::ostream& out, const SchemeCase& c) { return out << c.name; }

class RefusedScheme : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(RefusedScheme, NeverReachesTheWire) {
    FaultServer server;
    s3::http::Request request;
    request.method = "GET";
    request.url = std::string(GetParam().scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/k";
    const s3::http::Response response = s3::http::perform(request);
    EXPECT_EQ(response.transport, CURLE_UNSUPPORTED_PROTOCOL) << response.transportMessage;
    EXPECT_EQ(server.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedScheme,
                         ::testing::Values(SchemeCase{"Ftp", "ftp"}, SchemeCase{"Dict", "dict"},
                                           SchemeCase{"Gopher", "gopher"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(HttpScheme, LocalFileUrlIsNotRead) {
    const test_support::TempDir dir;
    const auto secret = dir / "secret.txt";
    std::ofstream(secret) << "not for the network";
    s3::http::Request request;
    request.method = "GET";
    request.url = "file://" + secret.string();
    const s3::http::Response response = s3::http::perform(request);
    EXPECT_EQ(response.transport, CURLE_UNSUPPORTED_PROTOCOL) << response.transportMessage;
    EXPECT_EQ(response.body, "");
}

TEST(HttpScheme, HttpGoesOut) {
    FaultServer server;
    server.script({{200, "plain http"}});
    s3::http::Request request;
    request.method = "GET";
    request.url = server.endpoint() + "/k";
    const s3::http::Response response = s3::http::perform(request);
    ASSERT_EQ(response.transport, CURLE_OK) << response.transportMessage;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "plain http");
}

}  // namespace
}  // namespace s3_client_test
