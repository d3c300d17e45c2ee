/*
 * Loads the sample plug-in as a shared module and drives it through PluginModule, which sends
 * init, idle, get-string and shutdown messages and calls registered functions by ID. Results are
 * read back from the call record, the host's registry, the list of script starts and the live
 * value count. Function calls need an accepted init first, since that is when the sample
 * registers; get-string works without it.
 */
#include "host_fixture.h"

#include <dlfcn.h>

#include <thread>
#include <vector>

using fmx::host::PluginModule;
using fmx::host::registeredFunctions;
using fmx::host::registeredSteps;
using fmx::host::toUtf8;

namespace {

class Module : public HostTest {
protected:
    // EXPECT reports the loader's error but does not stop the test, and ASSERT cannot be used in a
    // function that returns a value. Callers therefore assert on the pointer before using it.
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
    // A reference to the host's own record, not a snapshot: later messages change what it shows.
    // The sample stores the pointer it receives in its exported variable, hence the same address.
    const fmx::CallRecord& record = module->lastRecord();
    EXPECT_EQ(module->exportedRecord(), &record);
    EXPECT_EQ(record.extnVersion, 62);
    EXPECT_EQ(int32_t{record.unusedID}, -1);  // a copy: the packed field is not aligned
    EXPECT_EQ(uint64_t{record.entryPoint}, reinterpret_cast<uint64_t>(dlsym(module->handle(), "FMExternCallProc")));
    EXPECT_EQ(record.whichCall, fmx::kMessageInit);
    EXPECT_EQ(record.parm1, fmx::kAppServerScripting);
    // parm2 carries the address of a UTF-16 string. rfind with position 0 matches only at the
    // start, so whatever follows "Pro" is left open.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.parm2)).rfind(u"Pro", 0), 0u);
    EXPECT_EQ(uint64_t{record.instanceID}, 0u);  // not defined on Linux

    auto functions = registeredFunctions();
    ASSERT_EQ(functions.size(), 3u);
    EXPECT_EQ(toUtf8(functions[0].name), "Sample_Echo");
    EXPECT_EQ(toUtf8(functions[1].name), "Sample_Copy");
    EXPECT_EQ(toUtf8(functions[2].name), "Sample_QueueScript");
    auto steps = registeredSteps();
    // One fewer than the functions, as Sample_QueueScript is registered without a step.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(toUtf8(steps[0].definition).rfind("<pluginstep>", 0), 0u);
}

TEST_F(Module, RefusedInitRegistersNothing) {
    auto module = load();
    ASSERT_TRUE(module);
    // The sample accepts versions from 50, so 49 is the highest it refuses; it returns before
    // registering anything.
    EXPECT_EQ(module->init(49), UINT64_MAX);
    EXPECT_TRUE(registeredFunctions().empty());
}

TEST_F(Module, CallPassesParametersAndReadsTheResult) {
    auto module = load();
    ASSERT_TRUE(module);
    module->init(62);
    // The answer is the count, a colon and the parameters joined by bars. The number arrives as
    // the text 2.5, the empty text leaves nothing after the last bar, and U+00E9 becomes the two
    // bytes C3 A9.
    auto outcome = module->call(1, {u"caf\u00E9", 2.5, u""});
    EXPECT_EQ(outcome.returned, 0);
    EXPECT_TRUE(outcome.hasText);
    EXPECT_EQ(outcome.text, "3:caf\xC3\xA9|2.5|");
    EXPECT_EQ(module->call(1, {}).text, "0:");
    EXPECT_THROW(module->call(9, {}), std::out_of_range);
}

// The sample asks for its queued scripts at the next Idle message.
TEST_F(Module, AScriptStartDuringIdleIsTakenAndRecordedOnce) {
    auto module = load();
    ASSERT_TRUE(module);
    module->init(62);
    // Taken after init, so the comparison at the end covers just the function calls and the Idle
    // message.
    const int64_t before = fmx::host::liveValueCount();
    EXPECT_EQ(module->call(3, {u"Upload Done", u"Invoices", u"17"}).text, "queued");
    EXPECT_EQ(module->call(3, {u"No Parameter", u"", u""}).text, "queued");
    EXPECT_TRUE(fmx::host::takeScriptStarts().empty());  // nothing before the Idle message
    module->idle(0, 0, 62);
    const std::vector<fmx::host::ScriptStart> starts = fmx::host::takeScriptStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].script, "Upload Done");
    EXPECT_EQ(starts[0].file, "Invoices");
    EXPECT_EQ(starts[0].control, fmx::kScriptResume);
    EXPECT_EQ(starts[0].parameter, "17");
    EXPECT_EQ(starts[0].duringMessage, fmx::kMessageIdle);
    EXPECT_EQ(starts[1].script, "No Parameter");
    EXPECT_EQ(starts[1].file, "");
    // The sample passes a null parameter when the text is empty, which is recorded as no value
    // rather than as an empty one.
    EXPECT_EQ(starts[1].parameter, std::nullopt);
    // Taking the starts also empties the list.
    EXPECT_TRUE(fmx::host::takeScriptStarts().empty());
    EXPECT_EQ(fmx::host::liveValueCount(), before);  // the plug-in freed its texts and value
    module->shutdown(62);
}

TEST_F(Module, AScriptStartOffTheHostsThreadIsRefused) {
    auto module = load();
    ASSERT_TRUE(module);
    module->init(62);
    // From the function's own call: the host is delivering no message then.
    std::thread([&] { module->call(3, {u"Too Early", u"", u"1", u"now"}); }).join();
    // The fourth parameter "now" skips the queue and asks from within the call. The request is
    // still recorded, but without a message, unlike one made during Idle.
    const std::vector<fmx::host::ScriptStart> starts = fmx::host::takeScriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].script, "Too Early");
    EXPECT_EQ(starts[0].duringMessage, std::nullopt);
    module->shutdown(62);
}

TEST_F(Module, ShutdownUnregistersAndFreesEverything) {
    // Taken before loading, so values left over from registration would show as well.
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
    // Counted in 16-bit units including the terminating 0.
    uint32_t bufferSize;
    std::string expected;
    // Whether the plug-in wrote to the buffer at all.
    bool touched;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the row in failure
// messages. The ID is widened to int because a uint8_t would print as a character.
void PrintTo(const StringCase& row, std::ostream* out) {
    *out << "string " << int{row.id} << " into " << row.bufferSize << " bytes";
}

class GetString : public Module, public ::testing::WithParamInterface<StringCase> {};

// The sample writes "Sample Plug-in" (14 units and a 0) only when it fits.
TEST_P(GetString, AnswersWhatThePluginWrote) {
    auto module = load();
    ASSERT_TRUE(module);
    // Starts as the opposite of the expected value, so the check fails if getString never sets it.
    bool touched = !GetParam().touched;
    std::u16string text = module->getString(GetParam().id, GetParam().bufferSize, 62, &touched);
    EXPECT_EQ(toUtf8(text), GetParam().expected);
    EXPECT_EQ(touched, GetParam().touched);
    EXPECT_FALSE(module->getStringOverran());
    EXPECT_EQ(uint64_t{module->lastRecord().parm3}, GetParam().bufferSize);
}

// The text needs 14 units and a 0: 15 is the exact fit and 14 is one short. ID 9 has ample room
// but the sample has no answer for it.
INSTANTIATE_TEST_SUITE_P(Buffers, GetString,
                         ::testing::Values(StringCase{1, 1024, "Sample Plug-in", true},
                                           StringCase{1, 15, "Sample Plug-in", true},
                                           StringCase{1, 14, "", false},
                                           StringCase{1, 0, "", false},
                                           StringCase{9, 1024, "", false}));

TEST_F(Module, WritingPastTheBufferIsSeen) {
    auto module = load();
    ASSERT_TRUE(module);
    // For ID 2 the sample writes all 15 units whatever the size, here 4. The host has to notice
    // this and answer only the units inside the buffer.
    std::u16string text = module->getString(2, 4, 62);
    EXPECT_TRUE(module->getStringOverran());
    EXPECT_EQ(toUtf8(text), "Samp");  // no terminator within the buffer's 4 units
    // A later request that fits must clear the overrun flag.
    module->getString(1, 64, 62);
    EXPECT_FALSE(module->getStringOverran());
}

TEST_F(Module, HostFailureDuringInitPassesOutAsException) {
    auto module = load();
    ASSERT_TRUE(module);
    // The sample registers Sample_Echo as a function first and then as a step. The step fails, its
    // error check throws through the plug-in's entry point and init, and the function already
    // registered stays: one function, no steps.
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
    // Opening the file succeeds here; the refusal comes from the symbol lookup afterwards, so load
    // has a module to close. RTLD_NOLOAD below yields a handle only if it is still resident.
    EXPECT_FALSE(PluginModule::load(SAMPLE_PLUGIN_WITHOUT_RECORD, error));
    EXPECT_NE(error.find("does not export gFMX_ExternCallPtr"), std::string::npos) << error;
    // The refused module was closed again.
    EXPECT_EQ(dlopen(SAMPLE_PLUGIN_WITHOUT_RECORD, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
