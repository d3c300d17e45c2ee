/*
 * Checks the host layer's hooks for tests: failures armed by function name with failCall, call
 * counts, and the count of live values. Each test arms a failure, makes the call directly or
 * through an owning handle, then reads the error block, the exception or the counts. The hooks are
 * process-wide, so HostTest resets failures and counts around every test.
 */
#include "host_fixture.h"

#include "fmx/handles.h"

using fmx::host::callCount;
using fmx::host::failCall;
using fmx::host::liveValueCount;

namespace {

class FailureHook : public HostTest {};

TEST_F(FailureHook, FiresOnceAfterTheSkippedCalls) {
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, "abc", fmx::kEncodingUTF8, err);
    // The last argument is the number of calls to let through first: with 2, calls one and two
    // answer 3, the third answers 0 with kFailure, and the fourth works again.
    failCall("FM_Text_GetSize", fmx::kFailure, 2);
    EXPECT_EQ(FM_Text_GetSize(*text, err), 3u);
    EXPECT_EQ(FM_Text_GetSize(*text, err), 3u);
    EXPECT_EQ(err.code, fmx::kNoError);
    EXPECT_EQ(FM_Text_GetSize(*text, err), 0u);
    EXPECT_EQ(err.code, fmx::kFailure);
    EXPECT_EQ(FM_Text_GetSize(*text, err), 3u);
    EXPECT_EQ(err.code, fmx::kNoError);
    // The failed call is counted too.
    EXPECT_EQ(callCount("FM_Text_GetSize"), 4);
}

TEST_F(FailureHook, FailedOperationChangesNothing) {
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, "kept", fmx::kEncodingUTF8, err);
    failCall("FM_Text_Assign", fmx::kFailure);
    FM_Text_Assign(*text, "lost", fmx::kEncodingUTF8, err);
    EXPECT_THROW(err.check("FM_Text_Assign"), std::exception);
    char buffer[8];
    FM_Text_GetBytes(*text, buffer, sizeof buffer, 0, 4, fmx::kEncodingUTF8, err);
    EXPECT_STREQ(buffer, "kept");
}

TEST_F(FailureHook, OutOfMemoryRaisesBadAllocAndLeavesNothingAllocated) {
    int64_t before = liveValueCount();
    failCall("FM_Text_Constructor1", fmx::kOutOfMemory);
    // The handle's constructor has to throw before it owns a value, or the live count below would
    // differ.
    EXPECT_THROW(fmx::TextUniquePtr(), std::bad_alloc);
    EXPECT_EQ(liveValueCount(), before);
    fmx::TextUniquePtr works;  // the failure fired and is gone
    EXPECT_EQ(liveValueCount(), before + 1);
}

TEST_F(FailureHook, FailureRaisesBaseExceptionNotBadAlloc) {
    failCall("FM_Locale_Constructor1", fmx::kFailure);
    // std::bad_alloc derives from std::exception, so its handler must stand first to catch the
    // wrong type.
    try {
        fmx::LocaleUniquePtr locale;
        FAIL() << "no exception";
    } catch (const std::bad_alloc&) {
        FAIL() << "bad_alloc for code 2";
    } catch (const std::exception&) {
    }
}

TEST_F(FailureHook, OtherCodesCountAsSuccess) {
    fmx::ErrorBlock err;
    err.code = 3;
    EXPECT_NO_THROW(err.check("FM_Text_GetBytes"));
    err.code = -1;
    EXPECT_NO_THROW(err.check("FM_Text_GetBytes"));
}

TEST_F(FailureHook, ClearedFailureNeverFires) {
    failCall("FM_QuadChar_Constructor2", fmx::kFailure);
    fmx::host::clearFailures();
    EXPECT_NO_THROW(fmx::QuadCharUniquePtr("STVN"));
}

TEST_F(HostTest, HandlesFreeWhatTheyCreate) {
    int64_t before = liveValueCount();
    {
        fmx::TextUniquePtr text;
        fmx::LocaleUniquePtr locale;
        fmx::QuadCharUniquePtr id("STVN");
        EXPECT_EQ(liveValueCount(), before + 3);
        // Moving hands over ownership, so two handles lead to one FM_Text_Delete.
        fmx::TextUniquePtr moved(std::move(text));
        EXPECT_EQ(liveValueCount(), before + 3);
    }
    EXPECT_EQ(liveValueCount(), before);
    EXPECT_EQ(callCount("FM_Text_Delete"), 1);
    EXPECT_EQ(callCount("FM_Locale_Delete"), 1);
    EXPECT_EQ(callCount("FM_QuadChar_Delete"), 1);
    fmx::host::resetCallCounts();
    EXPECT_EQ(callCount("FM_Text_Delete"), 0);
}

}  // namespace
