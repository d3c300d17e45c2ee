// Registration of the function table per extension version.
#include "tests/plugin/module_fixture.h"

#include <algorithm>
#include <map>

using namespace fmx::host;

namespace {

struct Row {
    std::u16string name;
    std::u16string prototype;
    int16_t minArgs;
    int16_t maxArgs;
};

// The rows built here; the table may hold more (the storage functions).
const std::map<int16_t, Row> kOwnRows = {
    {150, {u"STVN_Version", u"STVN_Version( { versionType } )", 0, 1}},
    {153, {u"STVN_GetLastError", u"STVN_GetLastError( { errorType } )", 0, 1}},
    {211, {u"STVN_LogSet", u"STVN_LogSet( switch { ; path } )", 1, 2}},
    {212, {u"STVN_LogClear", u"STVN_LogClear", 0, -1}},
    {213, {u"STVN_Debug", u"STVN_Debug", 0, -1}},
};

void ExpectOwnRows(const std::vector<Registration>& registered) {
    for (const auto& [id, row] : kOwnRows) {
        auto found = std::find_if(registered.begin(), registered.end(),
                                  [id = id](const Registration& r) { return r.id == id; });
        ASSERT_NE(found, registered.end()) << id;
        EXPECT_EQ(found->name, row.name) << id;
        EXPECT_EQ(found->prototype, row.prototype) << id;
        EXPECT_EQ(found->minArgs, row.minArgs) << id;
        EXPECT_EQ(found->maxArgs, row.maxArgs) << id;
    }
}

// Every registration: the plug-in ID, the flags, and the name as the part
// of its prototype before the first "(".
void ExpectConsistent(const std::vector<Registration>& registered) {
    for (const Registration& r : registered) {
        EXPECT_EQ(r.pluginId, "STVN") << r.id;
        EXPECT_EQ(r.flags, 0xFF01u) << r.id;
        EXPECT_FALSE(r.name.empty()) << r.id;
        EXPECT_EQ(r.prototype.substr(0, r.prototype.find(u'(')), r.name) << r.id;
        ASSERT_NE(r.function, nullptr);
    }
}

TEST_F(ModuleTest, Version55RegistersPlainFunctionsWithoutDescriptionsOrSteps) {
    ASSERT_EQ(init(55), fmx::kInitAccepted);
    const auto registered = registeredFunctions();
    ExpectOwnRows(registered);
    ExpectConsistent(registered);
    for (const Registration& r : registered) {
        EXPECT_FALSE(r.withDescription) << r.id;
        EXPECT_TRUE(r.description.empty()) << r.id;
    }
    EXPECT_EQ(callCount("FM_ExprEnv_RegisterExternalFunctionEx"), 0);
    EXPECT_TRUE(registeredSteps().empty());
}

// The host takes "type-ahead words|text": the words, then the table's text unchanged.
TEST_F(ModuleTest, Version56AddsTheDescriptionOfKeyIdPlus200AfterTheTypeAheadWords) {
    ASSERT_EQ(init(56), fmx::kInitAccepted);
    const auto registered = registeredFunctions();
    ExpectOwnRows(registered);
    ExpectConsistent(registered);
    std::map<int16_t, std::u16string> descriptions;
    for (const Registration& r : registered) {
        EXPECT_TRUE(r.withDescription) << r.id;
        const size_t bar = r.description.find(u'|');
        ASSERT_NE(bar, std::u16string::npos) << r.id;
        EXPECT_GT(r.description.size(), bar + 1) << r.id;
        descriptions[r.id] = r.description;
    }
    EXPECT_EQ(descriptions[150],
              u"STVN Version|Answers the plug-in's version: \"Short\" gives the number alone, "
              u"\"Long\" (or nothing) the name and the number.");
    EXPECT_EQ(descriptions[202].substr(0, descriptions[202].find(u'|') + 1), u"STVN Get Bucket|");
    EXPECT_EQ(descriptions[210].substr(0, descriptions[210].find(u'|') + 1),
              u"STVN Get Presigned URL|");
    EXPECT_EQ(callCount("FM_ExprEnv_RegisterExternalFunction"), 0);
    EXPECT_EQ(callCount("FM_ExprEnv_RegisterScriptStep"), 0);
}

TEST_F(ModuleTest, Version57RegistersAStepPerFunctionWithTheSameIdNameAndFunction) {
    ASSERT_EQ(init(57), fmx::kInitAccepted);
    const auto functions = registeredFunctions();
    const auto steps = registeredSteps();
    ExpectOwnRows(functions);
    ASSERT_EQ(Ids(steps), Ids(functions));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].name, functions[i].name);
        EXPECT_EQ(steps[i].description, functions[i].description);
        EXPECT_EQ(steps[i].flags, functions[i].flags);
        EXPECT_EQ(steps[i].function, functions[i].function);
        EXPECT_EQ(steps[i].definition.rfind(u"<pluginstep>", 0), 0u) << steps[i].id;
    }
}

TEST_F(ModuleTest, RegisteredVersionStepCarriesItsDefinition) {
    ASSERT_EQ(init(), fmx::kInitAccepted);
    const auto steps = registeredSteps();
    auto version = std::find_if(steps.begin(), steps.end(),
                                [](const Registration& r) { return r.id == kVersionId; });
    ASSERT_NE(version, steps.end());
    EXPECT_EQ(version->definition,
              u"<pluginstep><parameter type=\"target\" label=\"Results\" showinline=\"true\"/>"
              u"<parameter type=\"list\" showinline=\"true\" label=\"Version Type\" default=\"0\" "
              u"ID=\"0\"><value ID=\"0\">Please Select</value><value ID=\"1\">Short</value>"
              u"<value ID=\"2\">Long</value></parameter></pluginstep>");
}

TEST_F(ModuleTest, RegistrationLeavesNoHostValueBehind) {
    ASSERT_EQ(init(), fmx::kInitAccepted);
    EXPECT_EQ(liveValueCount(), 0);
}

}  // namespace
