// The report's JSON writer: nesting, separators, and bytes that must be escaped.
#include "ipbin/json_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ipbin {
namespace {

// The expected text shows the layout: two spaces of indent per level, ": " after each key, a comma
// after every element but the last, empty containers closed at once as [] and {}, and a newline
// after the outermost value.
TEST(JsonWriter, NestedValuesIndentedInTheOrderWritten) {
    JsonWriter json;
    json.begin_object();
    json.key("name");
    json.string("A \"B\" \\ C");
    json.key("empty");
    json.begin_array();
    json.end_array();
    json.key("list");
    json.begin_array();
    json.number(-3);
    json.boolean(true);
    json.null();
    json.begin_object();
    json.end_object();
    json.end_array();
    json.key("bytes");
    json.string(std::string("\x01\t\x7F\xE9", 4));
    json.end_object();
    EXPECT_EQ(json.text(), "{\n"
                           "  \"name\": \"A \\\"B\\\" \\\\ C\",\n"
                           "  \"empty\": [],\n"
                           "  \"list\": [\n"
                           "    -3,\n"
                           "    true,\n"
                           "    null,\n"
                           "    {}\n"
                           "  ],\n"
                           "  \"bytes\": \"\\u0001\\u0009\\u007f\\u00e9\"\n"
                           "}\n");
}

// A key outside any object, a second key before the first has its value, and closing an object
// whose last key has no value each throw std::logic_error.
TEST(JsonWriter, RefusesMisplacedParts) {
    JsonWriter json;
    EXPECT_THROW(json.key("outside"), std::logic_error);
    json.begin_object();
    json.key("a");
    EXPECT_THROW(json.key("b"), std::logic_error);
    EXPECT_THROW(json.end_object(), std::logic_error);
}

} // namespace
} // namespace ipbin
