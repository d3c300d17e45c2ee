// The boundary template with logging on: entry, PARAM lines with secrets
// masked, the outcome and the exit, around a body of our own.
#include "plugin/wrapper.h"

#include "fmx/host.h"
#include "logging/plugin_logger.h"
#include "plugin/globals.h"
#include "plugin/results.h"
#include "plugin/session_engines.h"
#include "plugin/storage_functions.h"
#include "storage/sv_funcs.h"
#include "tests/logging/log_lines.h"
#include "tests/logging/temp_home.h"

#include <gtest/gtest.h>

using namespace fmx::host;

namespace {

constexpr ParameterInfo kSampleParameters[] = {{"Service"}, {"Password", true}};

std::string MaskDigits(const std::string& answer) {
    std::string masked = answer;
    for (char& c : masked) c = (c >= '0' && c <= '9') ? '#' : c;
    return masked;
}

constexpr FunctionInfo kSampleInfo{.id = 199, .name = "STVN_Sample", .minArgs = 1, .maxArgs = 3,
                                   .logged = true, .parameters = kSampleParameters,
                                   .maskForLog = &MaskDigits};

int g_bodyCalls = 0;
std::optional<std::string> g_third;

// Answers its first parameter, or fails with a record when it is "fail".
std::string SampleBody(const Call& call) {
    ++g_bodyCalls;
    g_third = call.arguments.text(2);
    if (*call.arguments.text(0) == "fail") {
        call.engine.SetError("Service refused", "-400", "Sample");
        return kErrorResult;
    }
    return *call.arguments.text(0) + " 42";
}

class WrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_bodyCalls = 0;
        m_objFuncs = new SessionEngines();
        SwitchLogging(true, [this] {
            return std::make_shared<PluginLogger>("SKYLOFT", home.logFile().string());
        });
    }
    void TearDown() override {
        SwitchLogging(false);
        delete m_objFuncs;
        m_objFuncs = nullptr;
    }
    std::string call(const std::vector<Value>& values) {
        Parameters parameters(values);
        Environment environment;
        Result result;
        EXPECT_EQ(RunWrapper(kSampleInfo, SampleBody, environment.env(), parameters.vect(),
                             result.data()),
                  0);
        return result.utf8();
    }
    std::vector<std::pair<size_t, std::string>> logged() const {
        std::vector<std::pair<size_t, std::string>> out;
        for (const LogLine& line : ParseLog(ReadFile(home.logFile()))) {
            out.emplace_back(line.tabs, line.text);
        }
        return out;
    }

    TempHome home;
};

TEST_F(WrapperTest, LogsEachNamedParameterWithSecretsMaskedAndTheMaskedAnswer) {
    EXPECT_EQ(call({u"s3", u"secret-key", u"extra"}), "s3 42");
    EXPECT_EQ(g_third, "extra");
    EXPECT_EQ(logged(), (std::vector<std::pair<size_t, std::string>>{
                            {1, "************* SESSION STARTED *************"},
                            {1, "FUNCTION ENTER: STVN_Sample"},
                            {1, "PARAM: Service VAL: s3"},
                            {1, "PARAM: Password VAL: ********"},
                            {2, "Returning s# ##"},
                            {1, "FUNCTION EXIT: STVN_Sample"}}));
    EXPECT_EQ(ReadFile(home.logFile()).find("secret"), std::string::npos);
}

// The real sign-in's description, not a sample: its secret key, and the
// token inside its options, never reach the log.
TEST_F(WrapperTest, SignInLogsItsSecretKeyAndTokenMasked) {
    Parameters parameters({u"S3", u"AKIDEXAMPLE", u"the-secret-key", u"region=eu-west-1;token=the-token"});
    Environment environment;
    Result result;
    ASSERT_EQ(RunWrapper(kUseCredentialsInfo, SampleBody, environment.env(), parameters.vect(),
                         result.data()),
              0);
    EXPECT_EQ(logged(), (std::vector<std::pair<size_t, std::string>>{
                            {1, "************* SESSION STARTED *************"},
                            {1, "FUNCTION ENTER: STVN_UseCredentials"},
                            {1, "PARAM: Service VAL: S3"},
                            {1, "PARAM: Username VAL: AKIDEXAMPLE"},
                            {1, "PARAM: Password VAL: ********"},
                            {1, "PARAM: Optional Parameters VAL: region=eu-west-1;token=********"},
                            {2, "Returning S3 42"},
                            {1, "FUNCTION EXIT: STVN_UseCredentials"}}));
    for (const char* secret : {"the-secret-key", "the-token"}) {
        EXPECT_EQ(ReadFile(home.logFile()).find(secret), std::string::npos) << secret;
    }
}

TEST_F(WrapperTest, AFailureLogsTheErrorRecordOnOneLine) {
    EXPECT_EQ(call({u"fail"}), kErrorResult);
    EXPECT_FALSE(g_third.has_value());
    auto lines = logged();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], (std::pair<size_t, std::string>{
                            2, "Returning !!ERROR!! MESSAGE: Service refused CODE: -400 SOURCE: Sample"}));
}

TEST_F(WrapperTest, CountCheckFailureNeitherLogsNorCallsTheBody) {
    EXPECT_EQ(call({}), kErrorResult);
    EXPECT_EQ(call({u"a", u"b", u"c", u"d"}), kErrorResult);
    EXPECT_EQ(g_bodyCalls, 0);
    EXPECT_EQ(logged().size(), 1u);
    EXPECT_EQ(m_objFuncs->acquire(0).engine().getLastErrorCode(), "0");
}

TEST_F(WrapperTest, WithoutALoggerNothingIsWritten) {
    SwitchLogging(false);
    const std::string before = ReadFile(home.logFile());
    EXPECT_EQ(call({u"s3"}), "s3 42");
    EXPECT_EQ(ReadFile(home.logFile()), before);
}

}  // namespace
