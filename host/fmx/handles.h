// Owning handles for the host values a plug-in creates.
//
// Each handle constructs its value through the host and frees it with the
// matching FM_*_Delete call when it goes out of scope. Handles are move-only:
// a copy would free the same host value twice. A failed constructor raises
// the exception of ErrorBlock::check() and leaves nothing to free.
#pragma once

#include "fmx/fmx.h"

#include <utility>

namespace fmx {

template <typename T, void (*Delete)(T*, ErrorBlock&)>
class HostHandle {
public:
    explicit HostHandle(T* value) : m_value(value) {}
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;
    HostHandle(HostHandle&& other) noexcept : m_value(std::exchange(other.m_value, nullptr)) {}
    HostHandle& operator=(HostHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_value = std::exchange(other.m_value, nullptr);
        }
        return *this;
    }
    ~HostHandle() { reset(); }

    T& operator*() const { return *m_value; }
    T* operator->() const { return m_value; }
    T* get() const { return m_value; }

private:
    void reset() noexcept {
        if (m_value) {
            ErrorBlock err;
            Delete(m_value, err);  // a failed delete cannot be reported from a destructor
            m_value = nullptr;
        }
    }
    T* m_value;
};

namespace detail {
inline Text* newText() {
    ErrorBlock err;
    Text* t = FM_Text_Constructor1(err);
    err.check("FM_Text_Constructor1");
    return t;
}
inline Locale* newLocale(int32_t type) {
    ErrorBlock err;
    Locale* l = FM_Locale_Constructor1(type, err);
    err.check("FM_Locale_Constructor1");
    return l;
}
inline Data* newData() {
    ErrorBlock err;
    Data* d = FM_Data_Constructor1(err);
    err.check("FM_Data_Constructor1");
    return d;
}
inline BinaryData* newBinaryData() {
    ErrorBlock err;
    BinaryData* b = FM_BinaryData_Constructor1(err);
    err.check("FM_BinaryData_Constructor1");
    return b;
}
inline QuadChar* newQuadChar(const char (&id)[5]) {
    ErrorBlock err;
    QuadChar* q = FM_QuadChar_Constructor2(id[0], id[1], id[2], id[3], err);
    err.check("FM_QuadChar_Constructor2");
    return q;
}
}  // namespace detail

class TextUniquePtr : public HostHandle<Text, FM_Text_Delete> {
public:
    TextUniquePtr() : HostHandle(detail::newText()) {}
};

class LocaleUniquePtr : public HostHandle<Locale, FM_Locale_Delete> {
public:
    explicit LocaleUniquePtr(int32_t type = kLocaleSystem) : HostHandle(detail::newLocale(type)) {}
};

class QuadCharUniquePtr : public HostHandle<QuadChar, FM_QuadChar_Delete> {
public:
    explicit QuadCharUniquePtr(const char (&id)[5]) : HostHandle(detail::newQuadChar(id)) {}
};

class DataUniquePtr : public HostHandle<Data, FM_Data_Delete> {
public:
    DataUniquePtr() : HostHandle(detail::newData()) {}
};

// An empty container; or, adopted, one that FM_BinaryData_Constructor3 or
// Constructor4 made.
class BinaryDataUniquePtr : public HostHandle<BinaryData, FM_BinaryData_Delete> {
public:
    BinaryDataUniquePtr() : HostHandle(detail::newBinaryData()) {}
    explicit BinaryDataUniquePtr(BinaryData* adopted) : HostHandle(adopted) {}
};

}  // namespace fmx
