/*
 * Builds the text of one JSON object by appending to text_, which starts as "{". Each field call
 * writes a comma unless it is the first, then the quoted name and a colon, then the value. text()
 * adds the closing brace. String values are escaped here, numbers are formatted with to_chars, and
 * a nested object is spliced in as its closed text.
 */
#include "cli/json_writer.h"

#include <charconv>
#include <cmath>

namespace qv2::cli {

namespace {

void appendEscaped(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
    char digits[32];
    // Doubles get their shortest round-trip form and integers plain decimal; the digits are
    // appended only when to_chars succeeds.
    const auto [end, problem] = std::to_chars(digits, digits + sizeof digits, value);
    if (problem == std::errc{}) out.append(digits, end);
}

}  // namespace

void JsonObject::name(std::string_view name) {
    if (!first_) text_ += ',';
    first_ = false;
    text_ += '"';
    text_ += name;
    text_ += "\":";
}

JsonObject& JsonObject::field(std::string_view fieldName, std::string_view value) {
    name(fieldName);
    appendEscaped(text_, value);
    return *this;
}

JsonObject& JsonObject::field(std::string_view fieldName, bool value) {
    name(fieldName);
    text_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::field(std::string_view fieldName, int64_t value) {
    name(fieldName);
    appendNumber(text_, value);
    return *this;
}

JsonObject& JsonObject::field(std::string_view fieldName, uint64_t value) {
    name(fieldName);
    appendNumber(text_, value);
    return *this;
}

JsonObject& JsonObject::field(std::string_view fieldName, double value) {
    name(fieldName);
    // JSON has no infinities or NaN.
    if (std::isfinite(value)) {
        appendNumber(text_, value);
    } else {
        text_ += "null";
    }
    return *this;
}

JsonObject& JsonObject::field(std::string_view fieldName, const JsonObject& object) {
    name(fieldName);
    text_ += object.text();
    return *this;
}

}  // namespace qv2::cli
