// One JSON object on one line, built field by field: the --json results of qv2-encoder-cli.
// Field names are given by the caller and never escaped (they are fixed snake_case words);
// string values are escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv2::cli {

class JsonObject {
public:
    JsonObject() : text_("{") {}

    JsonObject& field(std::string_view name, std::string_view value);
    JsonObject& field(std::string_view name, const char* value) {
        return field(name, std::string_view(value));
    }
    JsonObject& field(std::string_view name, bool value);
    JsonObject& field(std::string_view name, int64_t value);
    JsonObject& field(std::string_view name, uint64_t value);
    JsonObject& field(std::string_view name, int32_t value) { return field(name, int64_t(value)); }
    JsonObject& field(std::string_view name, uint32_t value) { return field(name, uint64_t(value)); }
    JsonObject& field(std::string_view name, double value);
    // A nested object, finished.
    JsonObject& field(std::string_view name, const JsonObject& object);

    // The object's text, closed: "{...}".
    std::string text() const { return text_ + "}"; }

private:
    void name(std::string_view name);

    std::string text_;
    bool first_ = true;
};

}  // namespace qv2::cli
