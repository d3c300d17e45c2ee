// Host failures (error block code 1 or 2) never leave the plug-in: init
// refuses cleanly, shutdown still unregisters everything, and a function
// answers "!!ERROR!!" with a record that names the failed host call. After
// each, the host (this process) goes on and the plug-in still answers.
#include "tests/logging/log_lines.h"
#include "tests/logging/temp_home.h"
#include "tests/plugin/module_fixture.h"

#include <algorithm>
#include <ostream>

using namespace fmx::host;

namespace {

// What escaped the entry point or a function: "nothing" when all is well.
template <typename Action>
std::string Escaped(Action action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "something";
    }
    return "nothing";
}

constexpr int16_t kUseCredentialsId = 200;
constexpr int16_t kPutContainerId = 214;
const Value kPhoto = Container::ofFile("photo.txt", "text of a file");

std::string CodeName(int32_t code) { return code == fmx::kOutOfMemory ? "memory" : "failure"; }

// The record's message for a host call that failed with `code`.
std::string HostMessage(const std::string& operation, int32_t code) {
    return code == fmx::kOutOfMemory ? "The host ran out of memory in " + operation + "."
                                     : "The host could not complete " + operation + " (code 2).";
}

struct InitFailure {
    const char* name;
    const char* operation;
    int skip;
};

class FailingInit : public ModuleTest,
                    public ::testing::WithParamInterface<std::tuple<InitFailure, int32_t>> {};

TEST_P(FailingInit, RefusesToBeEnabledLeavesNothingRegisteredAndCanStartLater) {
    const auto& [failure, code] = GetParam();
    failCall(failure.operation, code, failure.skip);
    uint64_t answer = 0;
    EXPECT_EQ(Escaped([&] { answer = module->init(62); }), "nothing");
    EXPECT_EQ(answer, fmx::kInitDoNotEnable);
    EXPECT_TRUE(registeredFunctions().empty());
    EXPECT_TRUE(registeredSteps().empty());
    EXPECT_EQ(liveValueCount(), 0);
    ASSERT_EQ(init(), fmx::kInitAccepted);
    EXPECT_EQ(this->answer(kVersionId, {u"Short"}), "1.0.2.0");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FailingInit,
    ::testing::Combine(
        ::testing::Values(InitFailure{"SecondFunction", "FM_ExprEnv_RegisterExternalFunctionEx", 1},
                          InitFailure{"FirstStep", "FM_ExprEnv_RegisterScriptStep", 0},
                          InitFailure{"PluginId", "FM_QuadChar_Constructor2", 2},
                          InitFailure{"TableText", "FM_Text_AssignUnicode", 0},
                          InitFailure{"Description", "FM_Text_AppendText", 3},
                          InitFailure{"NameCut", "FM_Text_Find", 0},
                          InitFailure{"StepDefinition", "FM_Text_Assign", 0}),
        ::testing::Values(fmx::kOutOfMemory, fmx::kFailure)),
    [](const auto& testCase) {
        return std::string(std::get<0>(testCase.param).name) + "_" +
               CodeName(std::get<1>(testCase.param));
    });

TEST_F(ModuleTest, AFailedUnregistrationStillUnregistersTheRestAndStops) {
    ASSERT_EQ(init(), fmx::kInitAccepted);
    failCall("FM_ExprEnv_UnRegisterExternalFunction", fmx::kFailure, 3);
    EXPECT_EQ(Escaped([&] { shutdown(); }), "nothing");
    EXPECT_EQ(Ids(registeredFunctions()), std::vector<int16_t>{153});  // 150 + 3: refused
    EXPECT_TRUE(registeredSteps().empty());
    EXPECT_EQ(liveValueCount(), 0);
    clearRegistry();
    ASSERT_EQ(init(), fmx::kInitAccepted);
}

TEST_F(ModuleTest, ShutdownWithoutAPluginIdStillFreesTheEngines) {
    ASSERT_EQ(init(), fmx::kInitAccepted);
    failCall("FM_QuadChar_Constructor2", fmx::kOutOfMemory);
    EXPECT_EQ(Escaped([&] { shutdown(); }), "nothing");
    EXPECT_EQ(liveValueCount(), 0);
    clearRegistry();
    ASSERT_EQ(init(), fmx::kInitAccepted);
    EXPECT_EQ(lastError(), kInitialError);
}

struct CallFailure {
    const char* name;
    int16_t id;
    std::vector<Value> parameters;
    const char* operation;
    const char* source;  // null: failed before the session was known, so no record
    friend void PrintTo(const CallFailure& c, std::ostream* os) { *os << c.name; }
};

class FailingCall : public ModuleTest,
                    public ::testing::WithParamInterface<std::tuple<CallFailure, int32_t>> {};

TEST_P(FailingCall, AnswersErrorWithARecordNamingTheHostCall) {
    const auto& [failure, code] = GetParam();
    ASSERT_EQ(init(), fmx::kInitAccepted);
    failCall(failure.operation, code);
    CallOutcome outcome;
    EXPECT_EQ(Escaped([&] { outcome = module->call(failure.id, failure.parameters); }), "nothing");
    EXPECT_EQ(outcome.returned, 0);
    EXPECT_TRUE(outcome.hasText);
    EXPECT_EQ(outcome.text, "!!ERROR!!");
    EXPECT_EQ(liveValueCount(), 0);
    EXPECT_EQ(lastError(), failure.source ? "MESSAGE: " + HostMessage(failure.operation, code) +
                                                "\nCODE: -1\nSOURCE: " + failure.source
                                          : std::string(kInitialError));
    EXPECT_EQ(answer(kVersionId, {u"Long"}), "Stratovane 1.0.2.0");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FailingCall,
    ::testing::Combine(
        ::testing::Values(
            CallFailure{"ErrorText", kVersionId, {u"Short"}, "FM_Text_Constructor1", nullptr},
            CallFailure{"CountCheck", kVersionId, {u"Short"}, "FM_DataVect_Size", nullptr},
            CallFailure{"Session", kVersionId, {}, "FM_ExprEnv_SessionID", nullptr},
            CallFailure{"ReadText", kVersionId, {u"Short"}, "FM_DataVect_AtAsText", "STVN_Version"},
            CallFailure{"TextSize", kVersionId, {u"Short"}, "FM_Text_GetSize", "STVN_Version"},
            CallFailure{"ReadUnits", kVersionId, {u"Short"}, "FM_Text_GetUnicode", "STVN_Version"},
            CallFailure{"CopyText", kVersionId, {u"Short"}, "FM_Text_SetText", "STVN_Version"},
            CallFailure{"FirstByte", kVersionId, {u"Short"}, "FM_Text_GetBytes", "STVN_Version"},
            CallFailure{"ReadNumber", kPropertyId, {u"key", 0.0}, "FM_DataVect_AtAsNumber",
                        "STVN_GetBucketProperty"},
            CallFailure{"WholeNumber", kPropertyId, {u"key", 0.0}, "FM_FixPt_AsLong",
                        "STVN_GetBucketProperty"},
            CallFailure{"StoreString", kVersionId, {}, "FM_Data_SetAsText", "STVN_Version"},
            CallFailure{"AssignBytes", kVersionId, {}, "FM_Text_Assign", "STVN_Version"},
            CallFailure{"NewLocale", kVersionId, {}, "FM_Locale_Constructor1", "STVN_Version"},
            CallFailure{"AssignUnicode", kLastErrorId, {}, "FM_Text_AssignUnicode",
                        "STVN_GetLastError"},
            CallFailure{"OwnLocale", kLastErrorId, {}, "FM_Data_GetLocale", "STVN_GetLastError"},
            CallFailure{"PathConversion", kUseCredentialsId, {u"S3", u"k", u"s", u"cafile=filelinux:/x.pem"},
                        "FM_ExprEnv_EvaluateConvertFromFileMakerPath", "STVN_UseCredentials"},
            CallFailure{"ValueType", kPutContainerId, {u"b", u"k", kPhoto}, "FM_Data_GetNativeType",
                        "STVN_PutContainer"},
            CallFailure{"Container", kPutContainerId, {u"b", u"k", kPhoto}, "FM_DataVect_AtAsBinaryData",
                        "STVN_PutContainer"},
            CallFailure{"StreamIndex", kPutContainerId, {u"b", u"k", kPhoto}, "FM_BinaryData_GetIndex",
                        "STVN_PutContainer"},
            CallFailure{"FileName", kPutContainerId, {u"b", u"k", kPhoto}, "FM_BinaryData_GetFNAMData",
                        "STVN_PutContainer"},
            CallFailure{"StreamSize", kPutContainerId, {u"b", u"k", kPhoto}, "FM_BinaryData_GetSize",
                        "STVN_PutContainer"}),
        ::testing::Values(fmx::kOutOfMemory, fmx::kFailure)),
    [](const auto& testCase) {
        return std::string(std::get<0>(testCase.param).name) + "_" +
               CodeName(std::get<1>(testCase.param));
    });

// The host gets its own error code only when not even "!!ERROR!!" could be stored.
TEST_F(ModuleTest, AnAnswerThatCannotBeStoredAtAllGivesTheHostAnErrorCode) {
    ASSERT_EQ(init(), fmx::kInitAccepted);
    failCall("FM_Data_SetAsText", fmx::kOutOfMemory);
    failCall("FM_Locale_Constructor1", fmx::kOutOfMemory, 1);
    const CallOutcome memory = module->call(kVersionId, {});
    EXPECT_EQ(memory.returned, 2);
    EXPECT_FALSE(memory.hasText);
    failCall("FM_Data_SetAsText", fmx::kFailure);
    failCall("FM_Locale_Constructor1", fmx::kFailure, 1);
    const CallOutcome failed = module->call(kVersionId, {});
    EXPECT_EQ(failed.returned, -1);
    EXPECT_EQ(liveValueCount(), 0);
    EXPECT_EQ(answer(kVersionId, {u"Short"}), "1.0.2.0");
}

TEST_F(ModuleTest, AFailedHostCallIsLoggedWhileLoggingIsOn) {
    TempHome home;
    ASSERT_EQ(init(), fmx::kInitAccepted);
    ASSERT_EQ(answer(kLogSetId, {u"1"}), "0");
    failCall("FM_DataVect_AtAsText", fmx::kFailure, 1);
    EXPECT_EQ(answer(kPropertyId, {u"count", 0.0}), "!!ERROR!!");
    ASSERT_EQ(answer(kLogSetId, {u"0"}), "0");
    const std::vector<LogLine> lines = ParseLog(ReadFile(home.logFile()));
    std::vector<std::string> texts;
    for (const LogLine& line : lines) texts.push_back(line.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Returning !!ERROR!! MESSAGE: The host could not complete "
                        "FM_DataVect_AtAsText (code 2). CODE: -1 SOURCE: STVN_GetBucketProperty"),
              texts.end());
    EXPECT_EQ(texts.back(), "************* SESSION ENDED *************");
}

TEST_F(ModuleTest, OtherErrorCodesCountAsSuccess) {
    ASSERT_EQ(init(), fmx::kInitAccepted);
    failCall("FM_Data_SetAsText", 3);
    EXPECT_EQ(module->call(kVersionId, {}).returned, 0);
    EXPECT_EQ(lastError(), kInitialError);
}

}  // namespace
