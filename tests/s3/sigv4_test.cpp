#include "s3/sigv4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "s3/uri.h"
#include "tests/support/time_zone.h"

namespace {

namespace fs = std::filesystem;
using namespace s3::sigv4;

// ---- Published vectors: tests/s3/sigv4/<case>/ ---------------------------
//
// request.txt    the request as an HTTP message; its path is the raw key
//                (encoded here with uri::encode), its query unencoded
// context.txt    access-key, secret-key, region, service, time [, expires]
// then the published stages that exist for the case: canonical-request.txt,
// string-to-sign.txt, signature.txt, authorization.txt, presigned-query.txt.

const fs::path kVectors = fs::path(STV_S3_TEST_DATA) / "sigv4";

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int64_t parseAmzDate(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y%m%dT%H%M%SZ");
    return static_cast<int64_t>(timegm(&tm));
}

int hexValue(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10; }

std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<Query> parseQuery(const std::string& text, bool encoded) {
    std::vector<Query> query;
    std::istringstream in(text);
    for (std::string pair; std::getline(in, pair, '&');) {
        const size_t eq = pair.find('=');
        Query q{pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1)};
        if (encoded) q = {percentDecode(q.name), percentDecode(q.value)};
        query.push_back(q);
    }
    return query;
}

std::string headerValue(const std::vector<Header>& headers, const std::string& lowerName) {
    for (const Header& h : headers) {
        std::string name = h.name;
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name == lowerName) return h.value;
    }
    return {};
}

struct Vector {
    Request request;
    std::vector<Header> fileHeaders;  // every header of request.txt, Host included
    std::string body;
    Key key;
    Scope scope;
    int64_t expires = 0;
    std::map<std::string, std::string> published;  // stage file name -> text
};

void parseRequest(const std::string& text, Vector& v) {
    const size_t bodyStart = text.find("\n\n");
    v.body = bodyStart == std::string::npos ? "" : text.substr(bodyStart + 2);
    std::istringstream in(text.substr(0, bodyStart));
    std::string line;
    std::getline(in, line);
    std::istringstream requestLine(line);
    std::string target;
    requestLine >> v.request.method >> target;
    const size_t question = target.find('?');
    v.request.path = s3::uri::encode(target.substr(0, question), true);
    if (question != std::string::npos) v.request.query = parseQuery(target.substr(question + 1), false);
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        v.fileHeaders.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    v.request.host = headerValue(v.fileHeaders, "host");
    v.request.headers = v.fileHeaders;
    const std::string payloadHeader = headerValue(v.fileHeaders, "x-amz-content-sha256");
    v.request.payloadHash = payloadHeader.empty() ? sha256Hex(v.body) : canonicalHeaders({{"h", payloadHeader}})[0].value;
}

Vector loadVector(const std::string& name) {
    const fs::path dir = kVectors / name;
    Vector v;
    parseRequest(readFile(dir / "request.txt").value(), v);
    std::istringstream context(readFile(dir / "context.txt").value());
    for (std::string field, value; context >> field >> value;) {
        if (field == "access-key") v.key.accessKeyId = value;
        if (field == "secret-key") v.key.secretKey = value;
        if (field == "region") v.scope.region = value;
        if (field == "service") v.scope.service = value;
        if (field == "time") v.scope.time = parseAmzDate(value);
        if (field == "expires") v.expires = std::stoll(value);
    }
    for (const char* stage : {"canonical-request.txt", "string-to-sign.txt", "signature.txt", "authorization.txt",
                              "presigned-query.txt"}) {
        if (auto text = readFile(dir / stage)) v.published[stage] = *text;
    }
    return v;
}

std::vector<std::string> vectorNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kVectors)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PublishedVector : public ::testing::TestWithParam<std::string> {};

// The header-signing stages, from the request as written.
void headerStages(const Vector& v, const std::function<void(const std::string&, const std::string&)>& expect) {
    const std::string canonical = canonicalRequest(v.request, v.fileHeaders);
    expect("canonical-request.txt", canonical);
    const std::string toSign = stringToSign(canonical, v.scope);
    expect("string-to-sign.txt", toSign);
    expect("signature.txt", signature(signingKey(v.key.secretKey, v.scope), toSign));
    // The one-call path: the signer adds x-amz-date and x-amz-content-sha256
    // itself and ignores the request's own copies of them.
    if (v.published.count("authorization.txt")) {
        const std::vector<Header> added = signHeaders(v.request, v.key, v.scope);
        EXPECT_EQ(headerValue(added, "x-amz-date"), amzDate(v.scope.time));
        expect("authorization.txt", headerValue(added, "authorization"));
    }
}

// The query-signing stages: the canonical request over the published link's
// own parameters, then the link itself from one call.
void presignStages(const Vector& v, const std::function<void(const std::string&, const std::string&)>& expect) {
    std::vector<Query> linkQuery = parseQuery(v.published.at("presigned-query.txt"), true);
    std::erase_if(linkQuery, [](const Query& q) { return q.name == "X-Amz-Signature"; });
    Request link = v.request;
    link.query = linkQuery;
    link.payloadHash = kUnsignedPayload;
    const std::string canonical = canonicalRequest(link, {{"host", v.request.host}});
    expect("canonical-request.txt", canonical);
    const std::string toSign = stringToSign(canonical, v.scope);
    expect("string-to-sign.txt", toSign);
    expect("signature.txt", signature(signingKey(v.key.secretKey, v.scope), toSign));
    expect("presigned-query.txt", presignQuery(v.request, v.key, v.scope, v.expires));
}

TEST_P(PublishedVector, EveryPublishedStageMatches) {
    const test_support::ScopedTimeZone tokyo(test_support::kTokyoZone);  // signing time is UTC wherever we run
    const Vector v = loadVector(GetParam());
    auto expect = [&](const std::string& stage, const std::string& actual) {
        auto published = v.published.find(stage);
        if (published == v.published.end()) return;  // not published for this case
        EXPECT_EQ(actual, published->second) << stage;
    };
    // A body sent with its hash must hash to the published value.
    const std::string sentHash = headerValue(v.fileHeaders, "x-amz-content-sha256");
    if (!v.body.empty() && !sentHash.empty()) {
        EXPECT_EQ(sha256Hex(v.body), v.request.payloadHash);
    }
    if (v.expires > 0) {
        presignStages(v, expect);
    } else {
        headerStages(v, expect);
    }
    EXPECT_TRUE(v.published.count("signature.txt") || v.published.count("authorization.txt"))
        << "a vector must publish its signature";
}

INSTANTIATE_TEST_SUITE_P(Vectors, PublishedVector, ::testing::ValuesIn(vectorNames()),
                         [](const ::testing::TestParamInfo<std::string>& test) {
                             std::string name = test.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- Rules beyond the vectors ----------------------------------------------

const Key kKey{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
const Scope kScope{"us-east-1", "s3", 1369353600};  // 2013-05-24T00:00:00Z

Request getObject() {
    Request r;
    r.method = "GET";
    r.host = "examplebucket.s3.amazonaws.com";
    r.path = "/test.txt";
    return r;
}

std::string signedHeadersOf(const std::string& authorization) {
    const size_t start = authorization.find("SignedHeaders=") + 14;
    return authorization.substr(start, authorization.find(',', start) - start);
}

TEST(AmzDate, FormatsUtcSecondsWhateverTheLocalZone) {
    const test_support::ScopedTimeZone tokyo(test_support::kTokyoZone);
    EXPECT_EQ(amzDate(0), "19700101T000000Z");
    EXPECT_EQ(amzDate(1369353600), "20130524T000000Z");
    EXPECT_EQ(amzDate(951868799), "20000229T235959Z");
}

TEST(CanonicalQuery, EncodesEveryNameAndValueAndSortsByTheEncodedForm) {
    // Raw "a-" sorts before "a=", but encoded "a%3D" sorts before "a-".
    EXPECT_EQ(canonicalQuery({{"a-", "2"}, {"a=", "1"}}), "a%3D=1&a-=2");
    EXPECT_EQ(canonicalQuery({{"prefix", "dir/a b+c?&#"}, {"delimiter", "/"}}),
              "delimiter=%2F&prefix=dir%2Fa%20b%2Bc%3F%26%23");
    EXPECT_EQ(canonicalQuery({{"uploads", ""}}), "uploads=");
    EXPECT_EQ(canonicalQuery({}), "");
}

TEST(SignHeaders, SendsAndSignsUnsignedPayloadByDefault) {
    const std::vector<Header> added = signHeaders(getObject(), kKey, kScope);
    EXPECT_EQ(headerValue(added, "x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_EQ(headerValue(added, "x-amz-security-token"), "");
    EXPECT_EQ(signedHeadersOf(headerValue(added, "authorization")), "host;x-amz-content-sha256;x-amz-date");
}

TEST(SignHeaders, SendsAndSignsTheSessionToken) {
    Key key = kKey;
    key.sessionToken = "FQoG/token+with=specials";
    const std::vector<Header> added = signHeaders(getObject(), key, kScope);
    EXPECT_EQ(headerValue(added, "x-amz-security-token"), key.sessionToken);
    const std::string authorization = headerValue(added, "authorization");
    EXPECT_EQ(signedHeadersOf(authorization), "host;x-amz-content-sha256;x-amz-date;x-amz-security-token");
    EXPECT_NE(authorization, headerValue(signHeaders(getObject(), kKey, kScope), "authorization"));
}

TEST(SignHeaders, SignsTheCallersHeadersButNotItsCopiesOfTheSignersOwn) {
    Request plain = getObject();
    plain.headers = {{"Range", "bytes=0-9"}, {"Content-Type", "text/plain"}};
    Request withCopies = plain;
    withCopies.headers.push_back({"X-Amz-Date", "19990101T000000Z"});
    withCopies.headers.push_back({"Host", "elsewhere.example.com"});
    const std::string expected = headerValue(signHeaders(plain, kKey, kScope), "authorization");
    EXPECT_EQ(signedHeadersOf(expected), "content-type;host;range;x-amz-content-sha256;x-amz-date");
    EXPECT_EQ(headerValue(signHeaders(withCopies, kKey, kScope), "authorization"), expected);
}

TEST(SignHeaders, SignatureDependsOnPathQueryAndPayloadHash) {
    const std::string base = headerValue(signHeaders(getObject(), kKey, kScope), "authorization");
    Request otherPath = getObject();
    otherPath.path = "/test.txt2";
    Request otherQuery = getObject();
    otherQuery.query = {{"versionId", "1"}};
    Request otherHash = getObject();
    otherHash.payloadHash = sha256Hex("");
    for (const Request& r : {otherPath, otherQuery, otherHash}) {
        EXPECT_NE(headerValue(signHeaders(r, kKey, kScope), "authorization"), base);
    }
}

struct ExpiryCase {
    int64_t seconds;
    bool valid;
};

void PrintTo(const ExpiryCase& row, std::ostream* out) { *out << row.seconds << " seconds"; }

class PresignExpiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(PresignExpiry, OnlyOneSecondToSevenDaysMakesALink) {
    const std::string query = presignQuery(getObject(), kKey, kScope, GetParam().seconds);
    if (!GetParam().valid) {
        EXPECT_EQ(query, "");
        return;
    }
    EXPECT_NE(query.find("&X-Amz-Expires=" + std::to_string(GetParam().seconds) + "&"), std::string::npos) << query;
    EXPECT_NE(query.find("&X-Amz-Signature="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Bounds, PresignExpiry,
                         ::testing::Values(ExpiryCase{-1, false}, ExpiryCase{0, false}, ExpiryCase{1, true},
                                           ExpiryCase{kMaxPresignSeconds, true},
                                           ExpiryCase{kMaxPresignSeconds + 1, false}));

TEST(PresignQuery, CarriesTheSessionTokenEncodedAndSigned) {
    Key key = kKey;
    key.sessionToken = "tok/en+=";
    const std::string withToken = presignQuery(getObject(), key, kScope, 3600);
    EXPECT_NE(withToken.find("&X-Amz-Security-Token=tok%2Fen%2B%3D&"), std::string::npos) << withToken;
    const std::string withoutToken = presignQuery(getObject(), kKey, kScope, 3600);
    EXPECT_EQ(withoutToken.find("Security-Token"), std::string::npos);
    auto signatureOf = [](const std::string& q) { return q.substr(q.find("X-Amz-Signature=")); };
    EXPECT_NE(signatureOf(withToken), signatureOf(withoutToken));
}

// ---- Signing-key cache -----------------------------------------------------

TEST(SigningKey, DiffersForEveryPartOfItsScope) {
    const SigningKey base = signingKey(kKey.secretKey, kScope);
    EXPECT_EQ(signingKey(kKey.secretKey, kScope), base);
    EXPECT_EQ(signingKey(kKey.secretKey, {"us-east-1", "s3", kScope.time + 3600}), base);  // same day
    EXPECT_NE(signingKey(kKey.secretKey, {"us-east-1", "s3", kScope.time + 86400}), base);
    EXPECT_NE(signingKey(kKey.secretKey, {"eu-west-1", "s3", kScope.time}), base);
    EXPECT_NE(signingKey(kKey.secretKey, {"us-east-1", "iam", kScope.time}), base);
    EXPECT_NE(signingKey(kKey.secretKey + "x", kScope), base);
}

// Fills the cache past its bound with other scopes, then asks again: the
// answer must still be the one derived at first (no stale or mixed entry).
TEST(SigningKey, StaysRightAfterManyOtherScopes) {
    const SigningKey first = signingKey(kKey.secretKey, kScope);
    for (int day = 1; day <= 40; ++day) signingKey("other-secret", {"us-east-1", "s3", kScope.time + day * 86400});
    EXPECT_EQ(signingKey(kKey.secretKey, kScope), first);
    EXPECT_NE(signingKey("other-secret", kScope), first);
}

TEST(SigningKey, SameAnswersFromManyThreadsAtOnce) {
    const std::vector<Scope> scopes = {{"us-east-1", "s3", kScope.time},
                                       {"eu-west-1", "s3", kScope.time},
                                       {"us-east-1", "s3", kScope.time + 86400},
                                       {"ap-south-1", "s3", kScope.time + 2 * 86400}};
    std::vector<SigningKey> expected;
    for (const Scope& s : scopes) expected.push_back(signingKey(kKey.secretKey, s));
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                const size_t n = static_cast<size_t>((i + t) % 4);
                const std::string secret = i % 3 == 0 ? "noise-" + std::to_string(i) : kKey.secretKey;
                const SigningKey key = signingKey(secret, scopes[n]);
                if (secret == kKey.secretKey && key != expected[n]) ++wrong[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : wrong) EXPECT_EQ(count, 0);
}

}  // namespace
