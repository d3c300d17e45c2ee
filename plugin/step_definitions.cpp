#include "plugin/step_definitions.h"

#include <string_view>
#include <utility>
#include <vector>

namespace {

enum class Kind { kCalc, kList, kBool };

struct StepParameter {
    Kind kind;
    std::string_view label;
    // calc: the data type ("Text", "Number"); bool: the default ("true", "false").
    std::string_view detail = "Text";
    // list: the values, whose IDs count from 0; the default is the first.
    std::vector<std::string_view> values = {};
};

struct StepRow {
    int16_t id;
    std::vector<StepParameter> parameters;
};

StepParameter Calc(std::string_view label, std::string_view type = "Text") {
    return {Kind::kCalc, label, type};
}
StepParameter Bool(std::string_view label, std::string_view defaultValue) {
    return {Kind::kBool, label, defaultValue};
}
StepParameter List(std::string_view label, std::vector<std::string_view> values) {
    return {Kind::kList, label, {}, std::move(values)};
}

const std::vector<StepRow>& Steps() {
    static const std::vector<StepRow> steps = {
        {150, {List("Version Type", {"Please Select", "Short", "Long"})}},
        {153, {List("Error Type", {"Please Select", "Text", "Number"})}},
        {200,
         {Calc("Service"), Calc("Username"), Calc("Password"), Calc("Optional Parameters")}},
        {201, {}},
        {202, {Calc("Folder ID"), Calc("Prefix"), Calc("Delimiter"), Calc("Max Keys")}},
        {203, {Calc("Property Name"), Calc("Index", "Number")}},
        // The function takes the bucket name only; the region comes from the sign-in.
        {204, {Calc("Folder ID")}},
        {205, {Calc("Folder ID")}},
        {206, {Calc("Folder ID"), Calc("Object ID"), Calc("File Path")}},
        {207,
         {Calc("Folder ID"), Calc("Object ID"), Calc("File Path"),
          Bool("Delete After Post", "false")}},
        {208,
         {Calc("Source Folder ID"), Calc("Source Object ID"), Calc("Destination Folder ID"),
          Calc("Destination Object ID")}},
        {209, {Calc("Folder ID"), Calc("Object ID")}},
        {210,
         {Calc("Folder ID"), Calc("Object ID"), Calc("Expires In Minutes (Optional)", "Number")}},
        {211, {Calc("Switch"), Calc("Path")}},
        {212, {}},
        {213, {}},
        {214, {Calc("Folder ID"), Calc("Object ID"), Calc("Container", "Container"), Calc("Options")}},
        {215, {Calc("Folder ID"), Calc("Object ID"), Calc("Options")}},
        {216, {Calc("Folder ID"), Calc("Object ID"), Calc("Property")}},
        {217,
         {Calc("Folder ID"), Calc("Object ID"), Calc("Method"),
          Calc("Expires In Minutes (Optional)", "Number"), Calc("Options")}},
        {218, {Calc("Folder ID"), Calc("Object ID"), Calc("File Path"), Calc("Options")}},
        {219, {Calc("Folder ID"), Calc("Object ID"), Calc("File Path"), Calc("Options")}},
        {220, {Calc("Transfer ID"), Calc("Property")}},
        {221, {Calc("Transfer ID")}},
        {222, {Calc("Transfer ID"), Calc("Seconds", "Number")}},
        {223, {}},
        {224, {Calc("Folder ID"), Calc("Prefix"), Calc("Folder Path"), Calc("Options")}},
        {225, {Calc("Folder ID"), Calc("Prefix"), Calc("Folder Path"), Calc("Options")}},
    };
    return steps;
}

constexpr std::string_view kTarget =
    R"(<parameter type="target" label="Results" showinline="true"/>)";

std::string Attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

std::string ParameterXml(const StepParameter& parameter, int id) {
    const std::string idAttribute = Attribute("ID", std::to_string(id));
    std::string xml = "<parameter";
    switch (parameter.kind) {
        case Kind::kCalc:
            return xml + Attribute("type", "calc") + Attribute("showinline", "true") +
                   Attribute("label", parameter.label) + Attribute("datatype", parameter.detail) +
                   idAttribute + "/>";
        case Kind::kBool:
            return xml + Attribute("type", "bool") + Attribute("showinline", "true") +
                   Attribute("label", parameter.label) + Attribute("default", parameter.detail) +
                   idAttribute + "/>";
        case Kind::kList: {
            xml += Attribute("type", "list") + Attribute("showinline", "true") +
                   Attribute("label", parameter.label) + Attribute("default", "0") + idAttribute +
                   ">";
            int valueId = 0;
            for (std::string_view value : parameter.values) {
                xml += "<value" + Attribute("ID", std::to_string(valueId++)) + ">" +
                       std::string(value) + "</value>";
            }
            return xml + "</parameter>";
        }
    }
    return {};
}

}  // namespace

std::string StepDefinition(int16_t id) {
    for (const StepRow& row : Steps()) {
        if (row.id != id) continue;
        std::string xml = "<pluginstep>" + std::string(kTarget);
        int parameterId = 0;
        for (const StepParameter& parameter : row.parameters) {
            xml += ParameterXml(parameter, parameterId++);
        }
        return xml + "</pluginstep>";
    }
    return {};
}

void GetXMLDefinition(int16_t id, fmx::TextUniquePtr& text) {
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, StepDefinition(id).c_str(), fmx::kEncodingUTF8, err);
    err.check("FM_Text_Assign");
}
