#include "plugin/results.h"

#include "fmx/handles.h"

namespace {

// A non-zero answer means the host did not take the value: as good as a failed call.
void SetAsText(fmx::Data& result, const fmx::Text& text, const fmx::Locale& locale) {
    fmx::ErrorBlock err;
    const fmx::errcode stored = FM_Data_SetAsText(result, text, locale, fmx::kDataTypeText, err);
    err.check("FM_Data_SetAsText");
    if (stored != 0) throw fmx::HostCallFailed("FM_Data_SetAsText", stored);
}

const fmx::Locale& OwnLocale(const fmx::Data& result) {
    fmx::ErrorBlock err;
    const fmx::Locale& locale = FM_Data_GetLocale(result, err);
    err.check("FM_Data_GetLocale");
    return locale;
}

}  // namespace

int16_t returnStringResult(const char* text, fmx::Data& result) {
    fmx::TextUniquePtr hostText;
    fmx::LocaleUniquePtr locale(fmx::kLocaleSystem);
    fmx::ErrorBlock err;
    FM_Text_Assign(*hostText, text, fmx::kEncodingUTF8, err);
    err.check("FM_Text_Assign");
    SetAsText(result, *hostText, *locale);
    return 0;
}

void returnUnicodeResult(const std::u16string& text, fmx::Data& result) {
    fmx::TextUniquePtr hostText;
    fmx::ErrorBlock err;
    FM_Text_AssignUnicode(*hostText, text.c_str(), err);
    err.check("FM_Text_AssignUnicode");
    SetAsText(result, *hostText, OwnLocale(result));
}

void returnCountError(fmx::Text& text, fmx::Data& result) {
    fmx::ErrorBlock err;
    FM_Text_Assign(text, kErrorResult, fmx::kEncodingUTF8, err);
    err.check("FM_Text_Assign");
    SetAsText(result, text, OwnLocale(result));
}
