#include "s3/file_etag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "tests/s3/client/bucket_fixture.h"
#include "tests/support/pattern_file.h"
#include "tests/support/temp_dir.h"

namespace s3_client_test {
namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kMultipartSize = 12 * kMiB;  // parts of 5, 5 and 2 MiB

// Byte i is i % 251; the ETags below were computed from these bytes apart
// from this code (Python's hashlib: the MD5 of the file, and the MD5 of the
// three parts' digests with "-3").
void writeCountingFile(const std::filesystem::path& path, int64_t size) {
    std::ofstream out(path, std::ios::binary);
    for (int64_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
}

struct EtagCase {
    const char* name;
    const char* etag;
    bool matches;
};

void PrintTo(const EtagCase& row, std::ostream* out) { *out << row.name; }

class MultipartFile : public ::testing::TestWithParam<EtagCase> {
protected:
    static void SetUpTestSuite() {
        s_folder = new test_support::TempDir("stv-etag");
        writeCountingFile(*s_folder / "f", kMultipartSize);
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    static test_support::TempDir* s_folder;
};

test_support::TempDir* MultipartFile::s_folder = nullptr;

TEST_P(MultipartFile, MatchesOnlyTheEtagOfItsOwnParts) {
    const ReadOnlyFile file(*s_folder / "f");
    const s3::Outcome<bool> same = s3::fileMatchesEtag(file.fd(), kMultipartSize, GetParam().etag);
    ASSERT_TRUE(same.ok()) << same.error.message;
    EXPECT_EQ(same.value, GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MultipartFile,
    ::testing::Values(EtagCase{"ItsMultipartEtag", "\"7df28755d1a6cc911533a3b50170cf7d-3\"", true},
                      EtagCase{"WithoutQuotesInUpperCase", "7DF28755D1A6CC911533A3B50170CF7D-3", true},
                      EtagCase{"ItsWholeMd5AsASinglePartObject", "\"0678042110afa53b12c87ef1e06d2654\"", true},
                      EtagCase{"AnotherPartCount", "\"7df28755d1a6cc911533a3b50170cf7d-2\"", false},
                      EtagCase{"AnotherDigest", "\"7df28755d1a6cc911533a3b50170cf7e-3\"", false},
                      EtagCase{"NoPartCountAfterTheDash", "\"7df28755d1a6cc911533a3b50170cf7d-\"", false},
                      EtagCase{"NotAnMd5", "\"kms-0123456789abcdef\"", false},
                      EtagCase{"Empty", "", false}),
    [](const auto& row) { return std::string(row.param.name); });

class FileEtag : public ::testing::Test {
protected:
    test_support::TempDir m_folder{"stv-etag"};
};

TEST_F(FileEtag, ASmallFileMatchesItsMd5AndNoPartCount) {
    test_support::writeFile(m_folder / "f", "file body");
    const ReadOnlyFile file(m_folder / "f");
    EXPECT_TRUE(s3::fileMatchesEtag(file.fd(), 9, "\"c63eceea886927f78a294d09eadfd64c\"").value);
    // A file that small is never uploaded in parts.
    EXPECT_FALSE(s3::fileMatchesEtag(file.fd(), 9, "\"c63eceea886927f78a294d09eadfd64c-1\"").value);
    EXPECT_TRUE(s3::fileMatchesEtag(file.fd(), 0, "\"d41d8cd98f00b204e9800998ecf8427e\"").value);
}

TEST_F(FileEtag, AFileShorterThanItsSizeIsAReadError) {
    test_support::writeFile(m_folder / "f", "file body");
    const ReadOnlyFile file(m_folder / "f");
    const s3::Outcome<bool> same = s3::fileMatchesEtag(file.fd(), 10, "\"c63eceea886927f78a294d09eadfd64c\"");
    EXPECT_EQ(same.error.code, "InvalidFile");
    EXPECT_FALSE(same.value);
}

}  // namespace
}  // namespace s3_client_test
