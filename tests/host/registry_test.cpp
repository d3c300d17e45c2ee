/*
 * Registers functions and script steps through the FM_ExprEnv calls a plug-in would use, then
 * reads them back with registeredFunctions and registeredSteps. Entries are keyed by plug-in ID
 * and number, with functions and steps held separately. The registry is process-wide, and HostTest
 * empties it around each test. The lists read back are not updated by later calls, so tests fetch
 * them again after each change.
 */
#include "host_fixture.h"

#include "fmx/handles.h"

using fmx::host::registeredFunctions;
using fmx::host::registeredSteps;
using fmx::host::toUtf8;

namespace {

// This and answerOther share a signature and are never called here; tests compare their addresses
// to see which one was stored.
int16_t answerNothing(int16_t, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data&) { return 0; }
int16_t answerOther(int16_t, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data&) { return 1; }

// Returns an owning handle. Used as *textOf("x") inside a call, the temporary lives until the full
// expression ends, so the text outlasts the registration call but no longer.
fmx::TextUniquePtr textOf(const char* utf8) {
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, utf8, fmx::kEncodingUTF8, err);
    return text;
}

class Registry : public HostTest {
protected:
    // The array of 5 chars takes four characters and the terminating 0, so a plug-in ID of another
    // length does not compile. It uses the registration call without a description, with 1 to 2
    // arguments and flags 0xFF01.
    int16_t registerFunction(const char (&plugin)[5], int16_t id, const char* name,
                             fmx::ExternalFunction function = answerNothing) {
        fmx::QuadCharUniquePtr quad(plugin);
        fmx::ErrorBlock err;
        return FM_ExprEnv_RegisterExternalFunction(*quad, id, *textOf(name), *textOf("proto"), 1,
                                                   2, 0xFF01, function, err);
    }
};

TEST_F(Registry, StoresEveryFieldInIdOrder) {
    // Registered before 150 but expected after it, which shows that the order comes from the ID.
    registerFunction("STVN", 153, "Second");
    fmx::QuadCharUniquePtr quad("STVN");
    fmx::ErrorBlock err;
    EXPECT_EQ(FM_ExprEnv_RegisterExternalFunctionEx(*quad, 150, *textOf("First"),
                                                    *textOf("First( a )"), *textOf("Says \u00B6"),
                                                    0, 1, 7, answerOther, err),
              0);
    auto functions = registeredFunctions();
    ASSERT_EQ(functions.size(), 2u);
    const auto& first = functions[0];
    EXPECT_EQ(first.pluginId, "STVN");
    EXPECT_EQ(first.id, 150);
    EXPECT_EQ(toUtf8(first.name), "First");
    EXPECT_EQ(toUtf8(first.prototype), "First( a )");
    // A character outside ASCII shows that the text survives conversion in both directions.
    EXPECT_EQ(toUtf8(first.description), "Says \u00B6");
    EXPECT_EQ(first.minArgs, 0);
    EXPECT_EQ(first.maxArgs, 1);
    EXPECT_EQ(first.flags, 7u);
    EXPECT_TRUE(first.withDescription);
    EXPECT_EQ(first.function, &answerOther);
    EXPECT_EQ(functions[1].id, 153);
    // Only the Ex call takes a description; the plain one leaves it empty and the flag false.
    EXPECT_FALSE(functions[1].withDescription);
    EXPECT_TRUE(functions[1].description.empty());
    EXPECT_TRUE(registeredSteps().empty());
}

TEST_F(Registry, SamePluginAndIdReplacesOtherPluginAdds) {
    registerFunction("STVN", 150, "Old");
    registerFunction("STVN", 150, "New", answerOther);
    registerFunction("OTHR", 150, "Theirs");
    auto functions = registeredFunctions();
    ASSERT_EQ(functions.size(), 2u);
    // OTHR was registered last yet comes first: entries sort by plug-in ID before number. The
    // second STVN call replaced name and function pointer together, leaving two entries from three
    // calls.
    EXPECT_EQ(functions[0].pluginId, "OTHR");
    EXPECT_EQ(toUtf8(functions[1].name), "New");
    EXPECT_EQ(functions[1].function, &answerOther);
}

TEST_F(Registry, StepsAreKeptApartFromFunctions) {
    registerFunction("STVN", 150, "Version");
    fmx::QuadCharUniquePtr quad("STVN");
    fmx::ErrorBlock err;
    // Same plug-in, number and name as the function above, so a shared table would make one
    // replace the other.
    FM_ExprEnv_RegisterScriptStep(*quad, 150, *textOf("Version"), *textOf("<pluginstep/>"),
                                  *textOf("desc"), 0xFF01, answerNothing, err);
    auto steps = registeredSteps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(toUtf8(steps[0].definition), "<pluginstep/>");
    EXPECT_EQ(toUtf8(steps[0].description), "desc");
    EXPECT_EQ(steps[0].flags, 0xFF01u);

    // Removing the step must leave the function with the same number in place.
    EXPECT_EQ(FM_ExprEnv_UnRegisterScriptStep(*quad, 150, err), 0);
    EXPECT_TRUE(registeredSteps().empty());
    EXPECT_EQ(registeredFunctions().size(), 1u);
    EXPECT_EQ(FM_ExprEnv_UnRegisterExternalFunction(*quad, 150, err), 0);
    EXPECT_TRUE(registeredFunctions().empty());
}

TEST_F(Registry, UnregisteringUnknownIdsAnswersZeroAndKeepsOthers) {
    registerFunction("STVN", 150, "Version");
    fmx::QuadCharUniquePtr stvn("STVN");
    fmx::QuadCharUniquePtr other("OTHR");
    fmx::ErrorBlock err;
    // Three near misses: a wrong number, a wrong plug-in, and a pair that exists as a function but
    // not as a step. Each answers 0 without an error and removes nothing.
    EXPECT_EQ(FM_ExprEnv_UnRegisterExternalFunction(*stvn, 151, err), 0);
    EXPECT_EQ(FM_ExprEnv_UnRegisterExternalFunction(*other, 150, err), 0);
    EXPECT_EQ(FM_ExprEnv_UnRegisterScriptStep(*stvn, 150, err), 0);
    EXPECT_EQ(err.code, fmx::kNoError);
    EXPECT_EQ(registeredFunctions().size(), 1u);
}

TEST_F(Registry, FailedRegistrationStoresNothing) {
    fmx::host::failCall("FM_ExprEnv_RegisterExternalFunction", fmx::kOutOfMemory);
    fmx::QuadCharUniquePtr quad("STVN");
    fmx::ErrorBlock err;
    FM_ExprEnv_RegisterExternalFunction(*quad, 150, *textOf("x"), *textOf("x"), 0, 0, 0,
                                        answerNothing, err);
    // The registration call itself does not throw; it reports through the error block, and check
    // turns that code into the exception.
    EXPECT_THROW(err.check("FM_ExprEnv_RegisterExternalFunction"), std::bad_alloc);
    EXPECT_TRUE(registeredFunctions().empty());
}

}  // namespace
