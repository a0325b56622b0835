/*
 * Builds JSON text in one string as calls arrive. has_members_ keeps one flag per open object or
 * array, telling whether a comma is due before the next member and whether the closing bracket
 * needs its own line. after_key_ lets the value after key() follow ": " on the same line. For
 * example, begin_object, key("a"), number(1), end_object give {, a newline, two spaces, "a": 1, a
 * newline, } and a final newline.
 */
#include "ipbin/json_writer.h"

#include <stdexcept>

namespace ipbin {

void JsonWriter::newline() {
    text_ += '\n';
    text_.append(has_members_.size() * 2, ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // Outside any object or array only one value may be written; a second one throws.
    if (has_members_.empty()) {
        if (!text_.empty())
            throw std::logic_error("JSON: a second value at the outermost level");
        return;
    }
    if (has_members_.back())
        text_ += ',';
    has_members_.back() = true;
    newline();
}

void JsonWriter::open(char bracket) {
    before_value();
    text_ += bracket;
    has_members_.push_back(false);
}

void JsonWriter::close(char bracket) {
    if (has_members_.empty() || after_key_)
        throw std::logic_error("JSON: nothing open to close");
    const bool had_members = has_members_.back();
    has_members_.pop_back();
    // An empty object or array closes on the same line as {} or []; otherwise the bracket goes on
    // a new line at the parent's indent.
    if (had_members)
        newline();
    text_ += bracket;
    if (has_members_.empty())
        text_ += '\n';
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
    if (has_members_.empty() || after_key_)
        throw std::logic_error("JSON: a member name where a value belongs");
    before_value();
    quoted(name);
    text_ += ": ";
    after_key_ = true;
}

void JsonWriter::string(std::string_view bytes) {
    before_value();
    quoted(bytes);
}

void JsonWriter::quoted(std::string_view bytes) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    text_ += '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += c;
        } else if (byte >= 0x20 && byte <= 0x7E) {
            text_ += c;
        } else {
            text_ += "\\u00";
            text_ += kHexDigits[byte >> 4];
            text_ += kHexDigits[byte & 0xF];
        }
    }
    text_ += '"';
}

void JsonWriter::number(std::int64_t value) {
    before_value();
    text_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    before_value();
    text_ += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    text_ += "null";
}

} // namespace ipbin
