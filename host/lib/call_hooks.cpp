#include "call_hooks.h"

#include "fmx/host.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace fmx::host {
namespace {

struct ArmedFailure {
    int32_t code = kNoError;
    int skip = 0;
};

// Every FM_* operation passes its __func__, a name with one address for the
// whole process, so counting needs no string of its own.
struct Bookkeeping {
    std::mutex lock;
    std::unordered_map<const char*, int64_t> counts;
    std::map<std::string, ArmedFailure> armed;
    std::atomic<bool> anyArmed{false};
};

Bookkeeping& bookkeeping() {
    static Bookkeeping instance;
    return instance;
}

std::atomic<int64_t> g_liveValues{0};

}  // namespace

int64_t callCount(const std::string& operation) {
    Bookkeeping& books = bookkeeping();
    std::lock_guard guard(books.lock);
    int64_t total = 0;
    for (const auto& [name, count] : books.counts) {
        if (operation == name) total += count;
    }
    return total;
}

void resetCallCounts() {
    Bookkeeping& books = bookkeeping();
    std::lock_guard guard(books.lock);
    books.counts.clear();
}

void failCall(const std::string& operation, int32_t code, int skip) {
    Bookkeeping& books = bookkeeping();
    std::lock_guard guard(books.lock);
    books.armed[operation] = ArmedFailure{code, skip};
    books.anyArmed = true;
}

void clearFailures() {
    Bookkeeping& books = bookkeeping();
    std::lock_guard guard(books.lock);
    books.armed.clear();
    books.anyArmed = false;
}

int64_t liveValueCount() { return g_liveValues; }

namespace detail {

bool enterCall(const char* operation, ErrorBlock& err) {
    Bookkeeping& books = bookkeeping();
    err.code = kNoError;
    std::lock_guard guard(books.lock);
    ++books.counts[operation];
    if (!books.anyArmed) return true;
    auto armed = books.armed.find(operation);
    if (armed == books.armed.end()) return true;
    if (armed->second.skip > 0) {
        --armed->second.skip;
        return true;
    }
    err.code = armed->second.code;
    books.armed.erase(armed);
    books.anyArmed = !books.armed.empty();
    return false;
}

void valueCreated() { ++g_liveValues; }
void valueDeleted() { --g_liveValues; }

}  // namespace detail
}  // namespace fmx::host
