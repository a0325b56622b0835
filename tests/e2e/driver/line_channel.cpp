/*
 * Reads tab-separated request lines from standard input and writes tab-joined reply lines to
 * standard output, through the raw handles taken in the constructor. pending_ keeps bytes between
 * calls, because one read can bring several lines or part of one; each call takes only the first
 * complete line and leaves the rest.
 */
#include "line_channel.h"

#include <stdexcept>

namespace e2e {

LineChannel::LineChannel()
    : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE || output_ == nullptr || output_ == INVALID_HANDLE_VALUE)
        throw std::runtime_error("the driver needs its standard input and output");
}

std::optional<std::vector<std::string>> LineChannel::read_request() {
    // A last line with no newline before end of input is never returned, since the loop gives up
    // as soon as ReadFile yields zero bytes.
    std::size_t end = pending_.find('\n');
    while (end == std::string::npos) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(input_, buffer, sizeof buffer, &got, nullptr) || got == 0)
            return std::nullopt;
        pending_.append(buffer, got);
        end = pending_.find('\n');
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    // A CRLF line loses its CR. Empty fields are kept: "a\t\tb" gives three fields, and an empty
    // line gives one empty field.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();

    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

void LineChannel::reply(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        line += fields[i];
    }
    line += '\n';
    DWORD written = 0;
    std::size_t done = 0;
    // WriteFile may write fewer bytes than asked, so the loop carries on from `done` until the
    // whole line is out.
    while (done < line.size()) {
        if (!WriteFile(output_, line.data() + done, static_cast<DWORD>(line.size() - done), &written, nullptr))
            throw std::runtime_error("the test script has gone away");
        done += written;
    }
}

} // namespace e2e
