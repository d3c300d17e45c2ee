// FileMaker paths through the real host conversion: the CA file of a sign-in
// is checked before anything is sent, so it shows the path the plug-in made
// of a FileMaker path without a server.
#include "tests/plugin/module_fixture.h"

using namespace fmx::host;

namespace {

constexpr int16_t kUseCredentialsId = 200;

struct CaFileCase {
    const char* name;
    int16_t extensionVersion;
    std::u16string option;
    std::string expected;
};

void PrintTo(const CaFileCase& c, std::ostream* os) { *os << c.name; }

class CaFilePath : public ModuleTest, public ::testing::WithParamInterface<CaFileCase> {};

TEST_P(CaFilePath, IsConvertedByTheHostOrRefused) {
    ASSERT_EQ(init(GetParam().extensionVersion), fmx::kInitAccepted);
    EXPECT_EQ(answer(kUseCredentialsId, {u"S3", u"key", u"secret", GetParam().option}), "!!ERROR!!");
    EXPECT_EQ(lastError(), "MESSAGE: " + GetParam().expected + "\nCODE: -4\nSOURCE: UseCredentials");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CaFilePath,
    ::testing::Values(
        CaFileCase{"FileLinux", 62, u"cafile=filelinux:/no/such/ca.pem",
                   "The CA file named by cafile cannot be read: /no/such/ca.pem"},
        CaFileCase{"File", 62, u"cafile=file:/no/such/ca.pem",
                   "The CA file named by cafile cannot be read: /no/such/ca.pem"},
        CaFileCase{"Mac", 62, u"cafile=filemac:/Macintosh HD/ca.pem",
                   "The path is one of FileMaker on macOS (filemac:); on this server give a "
                   "filelinux: or file: path, or a plain path."},
        CaFileCase{"HostBefore19", 57, u"cafile=filelinux:/no/such/ca.pem",
                   "This host cannot convert FileMaker paths (filelinux:); give a plain path, or "
                   "use FileMaker 19 or later."}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
