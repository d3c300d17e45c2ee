#include "host_fixture.h"

#include <dlfcn.h>

using fmx::host::PluginModule;
using fmx::host::registeredFunctions;
using fmx::host::registeredSteps;
using fmx::host::toUtf8;

namespace {

class Module : public HostTest {
protected:
    std::unique_ptr<PluginModule> load(const std::string& path = SAMPLE_PLUGIN) {
        std::string error;
        auto module = PluginModule::load(path, error);
        EXPECT_TRUE(module) << error;
        return module;
    }
};

TEST_F(Module, InitRegistersAndPassesTheRecord) {
    auto module = load();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->init(62), fmx::kInitAccepted);
    const fmx::CallRecord& record = module->lastRecord();
    EXPECT_EQ(module->exportedRecord(), &record);
    EXPECT_EQ(record.extnVersion, 62);
    // The record is packed: a misaligned field is copied out before EXPECT_EQ
    // binds a reference to it.
    EXPECT_EQ(int32_t{record.unusedID}, -1);
    EXPECT_EQ(uint64_t{record.entryPoint}, reinterpret_cast<uint64_t>(dlsym(module->handle(), "FMExternCallProc")));
    EXPECT_EQ(record.whichCall, fmx::kMessageInit);
    EXPECT_EQ(record.parm1, fmx::kAppServerScripting);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.parm2)).rfind(u"Pro", 0), 0u);
    EXPECT_EQ(uint64_t{record.instanceID}, 0u);  // not defined on Linux

    auto functions = registeredFunctions();
    ASSERT_EQ(functions.size(), 1u);
    EXPECT_EQ(toUtf8(functions[0].name), "Sample_Echo");
    auto steps = registeredSteps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(toUtf8(steps[0].definition).rfind("<pluginstep>", 0), 0u);
}

TEST_F(Module, RefusedInitRegistersNothing) {
    auto module = load();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->init(49), UINT64_MAX);
    EXPECT_TRUE(registeredFunctions().empty());
}

TEST_F(Module, CallPassesParametersAndReadsTheResult) {
    auto module = load();
    ASSERT_TRUE(module);
    module->init(62);
    auto outcome = module->call(1, {u"caf\u00E9", 2.5, u""});
    EXPECT_EQ(outcome.returned, 0);
    EXPECT_TRUE(outcome.hasText);
    EXPECT_EQ(outcome.text, "3:caf\xC3\xA9|2.5|");
    EXPECT_EQ(module->call(1, {}).text, "0:");
    EXPECT_THROW(module->call(2, {}), std::out_of_range);
}

TEST_F(Module, ShutdownUnregistersAndFreesEverything) {
    int64_t before = fmx::host::liveValueCount();
    auto module = load();
    ASSERT_TRUE(module);
    module->init(62);
    module->call(1, {u"x"});
    module->shutdown(62);
    EXPECT_TRUE(registeredFunctions().empty());
    EXPECT_TRUE(registeredSteps().empty());
    EXPECT_EQ(fmx::host::liveValueCount(), before);
    EXPECT_EQ(module->lastRecord().whichCall, fmx::kMessageShutdown);
}

struct StringCase {
    uint8_t id;
    uint32_t bufferSize;
    std::string expected;
    bool touched;
};

class GetString : public Module, public ::testing::WithParamInterface<StringCase> {};

// The sample writes "Sample Plug-in" (14 units and a 0) only when it fits.
TEST_P(GetString, AnswersWhatThePluginWrote) {
    auto module = load();
    ASSERT_TRUE(module);
    bool touched = !GetParam().touched;
    std::u16string text = module->getString(GetParam().id, GetParam().bufferSize, 62, &touched);
    EXPECT_EQ(toUtf8(text), GetParam().expected);
    EXPECT_EQ(touched, GetParam().touched);
    EXPECT_FALSE(module->getStringOverran());
    // The record is packed: a misaligned field is copied out before EXPECT_EQ
    // binds a reference to it.
    EXPECT_EQ(uint64_t{module->lastRecord().parm3}, GetParam().bufferSize);
}

INSTANTIATE_TEST_SUITE_P(Buffers, GetString,
                         ::testing::Values(StringCase{1, 1024, "Sample Plug-in", true},
                                           StringCase{1, 15, "Sample Plug-in", true},
                                           StringCase{1, 14, "", false},
                                           StringCase{1, 0, "", false},
                                           StringCase{9, 1024, "", false}));

TEST_F(Module, WritingPastTheBufferIsSeen) {
    auto module = load();
    ASSERT_TRUE(module);
    std::u16string text = module->getString(2, 4, 62);
    EXPECT_TRUE(module->getStringOverran());
    EXPECT_EQ(toUtf8(text), "Samp");  // no terminator within the buffer's 4 units
    module->getString(1, 64, 62);
    EXPECT_FALSE(module->getStringOverran());
}

TEST_F(Module, HostFailureDuringInitPassesOutAsException) {
    auto module = load();
    ASSERT_TRUE(module);
    fmx::host::failCall("FM_ExprEnv_RegisterScriptStep", fmx::kOutOfMemory);
    EXPECT_THROW(module->init(62), std::bad_alloc);
    EXPECT_EQ(registeredFunctions().size(), 1u);
    EXPECT_TRUE(registeredSteps().empty());
}

TEST_F(HostTest, LoadFailsClearlyForMissingFile) {
    std::string error;
    EXPECT_FALSE(PluginModule::load("/nonexistent/Nothing.fmx", error));
    EXPECT_NE(error.find("cannot load the plug-in /nonexistent/Nothing.fmx"), std::string::npos)
        << error;
}

TEST_F(HostTest, LoadFailsClearlyForMissingSymbol) {
    std::string error;
    EXPECT_FALSE(PluginModule::load(SAMPLE_PLUGIN_WITHOUT_RECORD, error));
    EXPECT_NE(error.find("does not export gFMX_ExternCallPtr"), std::string::npos) << error;
    // The refused module was closed again.
    EXPECT_EQ(dlopen(SAMPLE_PLUGIN_WITHOUT_RECORD, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
