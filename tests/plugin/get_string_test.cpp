// The get-string message: host strings, buffer rules, no use of the instance field.
#include "tests/plugin/module_fixture.h"

#include <dlfcn.h>

#include <ostream>

using namespace fmx::host;

namespace {

constexpr uint8_t kName = fmx::kStringPluginName;  // "Stratovane": 10 units

struct BufferCase {
    const char* name;
    uint32_t size;
    std::u16string expected;
    bool touched;
};

class GetStringBuffer : public ModuleTest, public ::testing::WithParamInterface<BufferCase> {};

// A text of L units needs a buffer of at least L + 2; one that does not fit
// is answered with the empty text, so the host never reads what it left there.
TEST_P(GetStringBuffer, CopiesOnlyWhenTheTextAndItsEndFitWithRoomToSpare) {
    bool touched = !GetParam().touched;
    std::u16string got = module->getString(kName, GetParam().size, 62, &touched);
    EXPECT_EQ(touched, GetParam().touched);
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_FALSE(module->getStringOverran());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GetStringBuffer,
    ::testing::Values(BufferCase{"Large", 1024, u"Stratovane", true},
                      BufferCase{"JustFits", 12, u"Stratovane", true},
                      BufferCase{"NoRoomToSpare", 11, u"", true},
                      BufferCase{"TextOnly", 10, u"", true},
                      BufferCase{"Two", 2, u"", true}, BufferCase{"One", 1, u"", true},
                      BufferCase{"None", 0, u"", false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct HostStringCase {
    const char* name;
    uint8_t id;
    std::u16string expected;
};

class HostString : public ModuleTest, public ::testing::WithParamInterface<HostStringCase> {};

TEST_P(HostString, AnswersTheHostsStringIds) {
    bool touched = false;
    EXPECT_EQ(module->getString(GetParam().id, 256, 62, &touched), GetParam().expected);
    EXPECT_TRUE(touched);
}

// Options: plug-in ID, "1", no preferences, "n", Init/Shutdown, no Idle,
// session and file shutdown, "n".
INSTANTIATE_TEST_SUITE_P(
    Ids, HostString,
    ::testing::Values(HostStringCase{"Name", fmx::kStringPluginName, u"Stratovane"},
                      HostStringCase{"Options", fmx::kStringPluginOptions, u"STVN1nnYYYn"},
                      HostStringCase{"HelpUrl", fmx::kStringHelpUrl, u""},
                      HostStringCase{"Unknown", 99, u""},
                      HostStringCase{"OldNameId", 1, u""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ModuleTest, PreferencesTextDescribesThePlugin) {
    EXPECT_NE(module->getString(fmx::kStringPreferencesText, 256, 62).find(u"S3"),
              std::u16string::npos);
}

TEST_F(ModuleTest, NullBufferIsNotWritten) {
    // Would crash if the plug-in wrote through the null address.
    fmx::CallRecord record = module->send({fmx::kMessageGetString, kName, 0, 256, 0}, 62);
    // The record is packed: a misaligned field is copied out before EXPECT_EQ
    // binds a reference to it.
    EXPECT_EQ(uint64_t{record.result}, 0u);
}

TEST_F(ModuleTest, NegativeLow32BitsOfTheSizeWriteNothing) {
    std::u16string buffer(64, u'#');
    module->send({fmx::kMessageGetString, kName, 0, uint64_t{0x1FFFFFFF0},
                  reinterpret_cast<uint64_t>(buffer.data())},
                 62);
    EXPECT_EQ(buffer, std::u16string(64, u'#'));
}

// The entry point called directly, with an instance field of our choosing.
std::u16string GetStringWithInstance(PluginModule& module, uint64_t instance) {
    auto entry = reinterpret_cast<fmx::EntryPoint>(dlsym(module.handle(), fmx::kEntryPointSymbol));
    std::u16string buffer(64, u'#');
    fmx::CallRecord record;
    record.whichCall = fmx::kMessageGetString;
    record.parm1 = kName;
    record.parm3 = buffer.size();
    record.instanceID = instance;
    record.result = reinterpret_cast<uint64_t>(buffer.data());
    entry(&record);
    return buffer.substr(0, buffer.find(u'\0'));
}

// The field is not defined on Linux: whatever it holds, the table is found.
TEST_F(ModuleTest, TheInstanceFieldIsNeverRead) {
    EXPECT_EQ(GetStringWithInstance(*module, 0), u"Stratovane");
    EXPECT_EQ(GetStringWithInstance(*module, 0x1234), u"Stratovane");
    EXPECT_EQ(GetStringWithInstance(*module, reinterpret_cast<uint64_t>(module->handle())),
              u"Stratovane");
}

}  // namespace
