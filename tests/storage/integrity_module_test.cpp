// A download whose bytes are not the object's, through the loaded plug-in,
// against the scripted server on 127.0.0.1: the error record names the
// cause and the destination keeps its old file, with nothing left beside it.
#include "scripted_server_fixture.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using s3_client_test::ScriptedAnswer;

// The MD5 of "hello world".
const char* const kHelloMd5 = "\"5eb63bbbe01eeed093cb22bb8f5acdc3\"";

struct BadBodyCase {
    const char* name;
    std::vector<ScriptedAnswer> answers;  // to the GET and its retries
    const char* message;
};

void PrintTo(const BadBodyCase& row, std::ostream* out) { *out << row.name; }

class BadDownloadBody : public ScriptedServerTest, public testing::WithParamInterface<BadBodyCase> {
protected:
    test_support::TempDir m_folder{"h10-integrity"};
};

TEST_P(BadDownloadBody, FailsAndKeepsTheExistingFile) {
    const fs::path destination = m_folder / "a.txt";
    test_support::writeFile(destination, "the old file");
    m_server.script(GetParam().answers);
    EXPECT_EQ(call("STVN_GetObject", {text("b"), text("k"), text(destination.string())}), "!!ERROR!!");
    const LastError error = StoragePlugin::instance().lastError();
    EXPECT_EQ(error.code, "-400");
    EXPECT_EQ(error.source, "GetObject");
    EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
    EXPECT_EQ(test_support::readFile(destination), "the old file");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

const ScriptedAnswer kCut{200, "hello", {{"ETag", kHelloMd5}}, ScriptedAnswer::Kind::CutBody};

INSTANTIATE_TEST_SUITE_P(
    Table, BadDownloadBody,
    testing::Values(BadBodyCase{"FlippedByte",
                                {{200, "hello worle", {{"ETag", kHelloMd5}}}},
                                "The downloaded bytes do not match the object's checksum (MD5)."},
                    // libcurl's words for a body shorter than its Content-Length.
                    BadBodyCase{"ShortOnEveryAttempt", {kCut, kCut, kCut}, "transfer closed with 100 bytes remaining"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace storage_test
