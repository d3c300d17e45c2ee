// The engine over HTTPS, against the local server's TLS endpoint, whose
// certificate (for 127.0.0.1 and localhost) a throwaway test CA signed
// (scripts/rgw.sh makes both and names them in STV_S3_TLS_ENDPOINT and
// STV_S3_CA_FILE). Tests that need HTTPS are skipped where the server offers
// none. Buckets are made through the plug-in over HTTPS and removed by the
// fixture over plain HTTP.
#include "server_fixture.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace storage_test {
namespace {

namespace fs = std::filesystem;
using test_support::matchesPattern;
using test_support::TempDir;
using test_support::writeFile;
using test_support::writePatternFile;

const LastError kRefused{"Failed to list buckets", "-400", "UseCredentials"};
constexpr std::uint64_t kMiB = 1024 * 1024;

struct TlsServer {
    std::string port;
    std::string caFile;
    std::string endpoint(const std::string& host) const { return "https://" + host + ":" + port; }
};

// Test traffic stays on this machine, whatever the environment says.
std::optional<TlsServer> tlsServerFromEnvironment() {
    const char* endpoint = std::getenv("STV_S3_TLS_ENDPOINT");
    if (endpoint == nullptr || *endpoint == '\0') return std::nullopt;
    const std::string prefix = "https://127.0.0.1:";
    const std::string url = endpoint;
    const char* caFile = std::getenv("STV_S3_CA_FILE");
    if (url.rfind(prefix, 0) != 0 || url.size() == prefix.size() ||
        url.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
        throw std::runtime_error("STV_S3_TLS_ENDPOINT must be https://127.0.0.1:PORT, not \"" + url + "\"");
    }
    if (caFile == nullptr || *caFile == '\0') {
        throw std::runtime_error("STV_S3_TLS_ENDPOINT is set but STV_S3_CA_FILE is not");
    }
    return TlsServer{url.substr(prefix.size()), caFile};
}

size_t appendTo(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// GETs a link with a libcurl of the test's own that trusts only `caFile`.
Fetched fetchTrusting(const std::string& url, const std::string& caFile) {
    Fetched fetched;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return fetched;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    curl_easy_cleanup(curl);
    return fetched;
}

// Puts the working folder back, which a download moves.
class WorkingFolderGuard {
public:
    WorkingFolderGuard() : m_folder(fs::current_path()) {}
    ~WorkingFolderGuard() { fs::current_path(m_folder); }
    WorkingFolderGuard(const WorkingFolderGuard&) = delete;
    WorkingFolderGuard& operator=(const WorkingFolderGuard&) = delete;

private:
    fs::path m_folder;
};

class Tls : public StorageServerTest {
protected:
    void SetUp() override {
        StorageServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_tls = tlsServerFromEnvironment();
        if (!m_tls) GTEST_SKIP() << "the server offers no HTTPS (STV_S3_TLS_ENDPOINT unset)";
        ASSERT_EQ(authenticateOverTls("127.0.0.1", ";cafile=" + m_tls->caFile), "0")
            << plugin().lastError();
    }

    // STVN_UseCredentials with the server's keys, its HTTPS endpoint at
    // `host`, then `options`.
    std::string authenticateOverTls(const std::string& host, const std::string& options) {
        return plugin().call("STVN_UseCredentials",
                             {text("S3"), text(server().accessKey), text(server().secretKey),
                              text("endpoint=" + m_tls->endpoint(host) + options)});
    }
    std::string call(const std::string& name, const std::vector<Value>& parameters = {}) {
        return plugin().call(name, parameters);
    }
    // A CA that is valid but signed nothing the server shows.
    std::string otherCa() {
        const std::string certificate = (m_files / "other-ca.pem").string();
        const std::string make =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
            " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
            (m_files / "other-ca.key").string() + " -out " + certificate + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";
        return certificate;
    }

    // First, so it is put back last, after the folders below are gone.
    const WorkingFolderGuard m_workingFolder;
    std::optional<TlsServer> m_tls;
    TempDir m_files{"stv-tls"};
};

TEST_F(Tls, EveryOperationWorksOverHttpsWithTheCaFile) {
    const std::string bucket = newBucket();
    EXPECT_NE(call("STVN_ListAllBuckets").find(bucket + "\n"), std::string::npos);

    const std::uint64_t smallSize = 100 * 1024 + 7;
    const std::uint64_t bigSize = 2 * 5 * kMiB + 4321;  // three parts of 5 MiB, the last one short
    writePatternFile(m_files / "small.bin", smallSize, 11);
    writePatternFile(m_files / "big.bin", bigSize, 12);
    ASSERT_EQ(call("STVN_PostObject", {text(bucket), text("small.bin"), text((m_files / "small.bin").string())}),
              "0")
        << plugin().lastError();
    ASSERT_EQ(call("STVN_PostObject", {text(bucket), text("big.bin"), text((m_files / "big.bin").string())}), "0")
        << plugin().lastError();
    ASSERT_EQ(call("STVN_CopyObject", {text(bucket), text("small.bin"), text(bucket), text("copy of small")}), "0")
        << plugin().lastError();

    ASSERT_EQ(call("STVN_GetBucket", {text(bucket)}), "0") << plugin().lastError();
    EXPECT_EQ(call("STVN_GetBucketProperty", {text("keys"), number(0)}), "big.bin\ncopy of small\nsmall.bin\n");
    EXPECT_EQ(call("STVN_GetBucketProperty", {text("size"), number(0)}), std::to_string(bigSize));
    EXPECT_TRUE(call("STVN_GetBucketProperty", {text("etag"), number(0)}).ends_with("-3\""))
        << "the big file went up in three parts";

    for (const char* key : {"big.bin", "copy of small"}) {
        ASSERT_EQ(call("STVN_GetObject", {text(bucket), text(key), text((m_files / "back" / key).string())}), "0")
            << key << plugin().lastError();
    }
    EXPECT_TRUE(matchesPattern(m_files / "back" / "big.bin", bigSize, 12));
    EXPECT_TRUE(matchesPattern(m_files / "back" / "copy of small", smallSize, 11));

    const std::string link = call("STVN_GetPresignedURL", {text(bucket), text("small.bin"), number(5)});
    ASSERT_TRUE(link.starts_with(m_tls->endpoint("127.0.0.1") + "/")) << link;
    const Fetched fetched = fetchTrusting(link, m_tls->caFile);
    EXPECT_EQ(fetched.status, 200);
    writeFile(m_files / "fetched.bin", fetched.body);
    EXPECT_TRUE(matchesPattern(m_files / "fetched.bin", smallSize, 11));
    EXPECT_EQ(call("STVN_HeadObject", {text(bucket), text("big.bin"), text("size")}), std::to_string(bigSize))
        << plugin().lastError();

    for (const char* key : {"small.bin", "big.bin", "copy of small"}) {
        EXPECT_EQ(call("STVN_DeleteObject", {text(bucket), text(key)}), "0") << key << plugin().lastError();
    }
    EXPECT_EQ(call("STVN_DeleteBucket", {text(bucket)}), "0") << plugin().lastError();
    EXPECT_EQ(call("STVN_ListAllBuckets").find(bucket + "\n"), std::string::npos);
}

TEST_F(Tls, HostNamedInTheCertificateIsAccepted) {
    ASSERT_EQ(authenticateOverTls("localhost", ";cafile=" + m_tls->caFile), "0") << plugin().lastError();
    EXPECT_NE(call("STVN_ListAllBuckets"), "!!ERROR!!") << plugin().lastError();
}

// How a client ends up not trusting the server, and libcurl's words for it.
struct Distrust {
    const char* name;
    const char* host;
    enum class Ca { None, Other, Ours } ca;
    const char* libcurlWords;
};

void PrintTo(const Distrust& c, std::ostream* out) { *out << c.name; }

class TlsDistrust : public Tls, public testing::WithParamInterface<Distrust> {
protected:
    std::string caFileFor(Distrust::Ca ca) {
        switch (ca) {
            case Distrust::Ca::None: return "";
            case Distrust::Ca::Other: return otherCa();
            case Distrust::Ca::Ours: return m_tls->caFile;
        }
        return "";
    }
};

// The trusting client of SetUp has left connections and TLS sessions in the
// process-wide cache; none of them may vouch for a client that trusts less.
TEST_P(TlsDistrust, AuthenticationIsRefusedAndTheTrustedOneStaysInForce) {
    const std::string caFile = caFileFor(GetParam().ca);
    const std::string options = caFile.empty() ? "" : ";cafile=" + caFile;
    EXPECT_EQ(authenticateOverTls(GetParam().host, options), "!!ERROR!!");
    EXPECT_EQ(plugin().lastError(), kRefused);
    const std::string bucket = newBucket();
    EXPECT_NE(call("STVN_ListAllBuckets").find(bucket + "\n"), std::string::npos) << plugin().lastError();

    plugin().restart();
    EXPECT_EQ(authenticateOverTls(GetParam().host, options), "!!ERROR!!");
    EXPECT_EQ(plugin().lastError(), kRefused);
}

// The authentication's own message is fixed; what libcurl says of the
// certificate is what every other operation records as its message.
TEST_P(TlsDistrust, S3LayerReportsLibcurlsCertificateWords) {
    s3::ClientConfig config;
    config.endpoint = m_tls->endpoint(GetParam().host);
    config.virtualAddressing = false;
    config.caFile = caFileFor(GetParam().ca);
    const auto listed = s3::Client({server().accessKey, server().secretKey, ""}, config).listBuckets();
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error.kind, s3::Error::Kind::Transport);
    EXPECT_NE(listed.error.message.find(GetParam().libcurlWords), std::string::npos) << listed.error.message;
}

INSTANTIATE_TEST_SUITE_P(
    Clients, TlsDistrust,
    testing::Values(
        Distrust{"NoCaFile", "127.0.0.1", Distrust::Ca::None,
                 "SSL certificate problem: unable to get local issuer certificate"},
        Distrust{"CaFileOfAnotherCa", "127.0.0.1", Distrust::Ca::Other,
                 "SSL certificate problem: unable to get local issuer certificate"},
        // The same loopback address written as IPv6 is not a name the
        // certificate gives.
        Distrust{"AddressNotInTheCertificate", "[::ffff:127.0.0.1]", Distrust::Ca::Ours,
                 "no alternative certificate subject name matches target host name"}),
    [](const testing::TestParamInfo<Distrust>& row) { return std::string(row.param.name); });

// The file is looked at before anything is sent, on plain HTTP as on HTTPS,
// so these run against every server.
struct Unreadable {
    const char* name;
    void (*make)(const fs::path& path);
};

void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }

class CaFileOption : public StorageServerTest {
protected:
    std::string cannotRead(const fs::path& path) const {
        return "The CA file named by cafile cannot be read: " + path.string();
    }
    TempDir m_files{"stv-cafile"};
};

class UnreadableCaFile : public CaFileOption, public testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableCaFile, AuthenticationFailsAndTheEarlierOneStaysInForce) {
    const fs::path path = m_files / "ca.pem";
    GetParam().make(path);
    EXPECT_EQ(authenticate(";cafile=" + path.string()), "!!ERROR!!");
    EXPECT_EQ(plugin().lastError(),
              (LastError{cannotRead(path), "-4", "UseCredentials"}));
    const std::string bucket = newBucket();
    EXPECT_NE(plugin().call("STVN_ListAllBuckets").find(bucket + "\n"), std::string::npos) << plugin().lastError();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnreadableCaFile,
    testing::Values(Unreadable{"Missing", [](const fs::path&) {}},
                    Unreadable{"Folder", [](const fs::path& path) { fs::create_directory(path); }},
                    // Opening a FIFO for reading would wait for a writer and hang the host.
                    Unreadable{"Fifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }}),
    [](const testing::TestParamInfo<Unreadable>& row) { return std::string(row.param.name); });

// Downloads move the session's current folder, so a relative path is pinned
// to the folder it meant at authentication: at first the host's working folder.
TEST_F(CaFileOption, RelativePathIsTakenFromTheSessionsFolderAtAuthentication) {
    const WorkingFolderGuard guard;
    fs::current_path(m_files.path());
    plugin().restart();
    const fs::path expected = fs::current_path() / "missing.pem";
    EXPECT_EQ(authenticate(";cafile=missing.pem"), "!!ERROR!!");
    EXPECT_EQ(plugin().lastError().message, cannotRead(expected));
}

}  // namespace
}  // namespace storage_test
