// SPDX-License-Identifier: BSD-2-Clause
// The documentation: --help, the README's command-line section and the
// manual page say the same.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "cli_fixture.h"

namespace cli_test {
namespace {

// Words separated by single spaces.
std::string words(const std::string &text) {
    std::istringstream in(text);
    std::string out, w;
    while (in >> w) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Roff text back to plain text.
std::string unroff(std::string s) {
    for (auto [from, to] : {std::pair{"\\-", "-"}, std::pair{"\\e", "\\"}, std::pair{"\\&", ""}})
        for (size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, std::strlen(from), to);
    return s;
}

// The manual page holds what --help holds, entry for entry: every option
// with its text, every example, every exit status.
void expect_manual_page_shows(const std::string &help) {
    const std::string page = slurp(MPAENC_MANPAGE);
    ASSERT_FALSE(page.empty()) << MPAENC_MANPAGE;
    EXPECT_EQ(page.rfind(".\\\" SPDX-License-Identifier: BSD-2-Clause\n.TH MPAENC 1 ", 0), 0u);

    // --help: "  -x, --long ARG         text" with continuation lines indented.
    using entries = std::vector<std::pair<std::string, std::string>>;
    entries help_options, help_examples;
    std::string exit_text;
    enum { head, options, examples, tail } part = head;
    for (const std::string &l : lines_of(help)) {
        if (l == "Input:") part = options;
        if (l == "Examples:") {
            part = examples;
            continue;
        }
        if (l.rfind("Exit status:", 0) == 0) part = tail;
        if (part == options && l.size() > 2 && l[0] == ' ') {
            // A term too long for its column stands on a line of its own.
            const bool long_term = l.size() > 24 && l[23] != ' ' && l[24] != ' ';
            const std::string left = long_term ? l : l.substr(0, std::min<size_t>(l.size(), 25));
            const std::string right = !long_term && l.size() > 25 ? l.substr(25) : "";
            if (left.find_first_not_of(' ') != std::string::npos)
                help_options.push_back({words(left), words(right)});
            else if (help_options.back().second.empty())
                help_options.back().second = words(right);
            else
                help_options.back().second += " " + words(right);
        } else if (part == examples && !l.empty()) {
            const size_t hash = l.find("# ");
            help_examples.push_back({words(l.substr(0, hash)), l.substr(hash + 2)});
        } else if (part == tail) {
            exit_text += " " + l;
        }
    }
    ASSERT_GT(help_options.size(), 20u);
    ASSERT_GT(help_examples.size(), 5u);

    // The page: ".TP", ".B <head>", then the text, in OPTIONS, EXIT STATUS
    // and EXAMPLES.
    entries man_options, man_examples;
    std::string man_exit;
    std::string section;
    entries *current = nullptr;
    const auto page_lines = lines_of(page);
    for (size_t i = 0; i < page_lines.size(); ++i) {
        const std::string &l = page_lines[i];
        if (l.rfind(".SH ", 0) == 0) section = l.substr(4);
        if (l == ".TP" && i + 1 < page_lines.size() && page_lines[i + 1].rfind(".B ", 0) == 0) {
            std::string h = unroff(page_lines[++i].substr(3));
            if (section == "OPTIONS")
                current = &man_options;
            else if (section == "EXAMPLES")
                current = &man_examples;
            else if (section == "EXIT STATUS") {
                man_exit += " " + h;
                current = nullptr;
                continue;
            } else
                current = nullptr;
            if (current) current->push_back({words(h), ""});
            continue;
        }
        if (l.empty() || l[0] == '.') continue;
        // Appended piece by piece: GCC 12 warns (-Wrestrict, falsely) about
        // the temporaries of " " + ... + "," here.
        if (section == "EXIT STATUS")
            man_exit.append(" ").append(unroff(l)).append(",");
        else if (current)
            current->back().second = words(current->back().second + " " + unroff(l));
    }
    for (auto &e : help_options) e.second = words(e.second);
    EXPECT_EQ(man_options, help_options);
    EXPECT_EQ(man_examples, help_examples);
    // "Exit status: 0 success, 1 usage error, ..." against ".TP/.B 0/success".
    std::string from_page = "Exit status:" + man_exit;
    from_page.back() = '.';
    EXPECT_EQ(words(from_page), words(exit_text));
}

// The README's section and the manual page show the --help text.
TEST_F(Cli, ReadmeAndManualPageShowTheHelpText) {
    run_result r = mpaenc_run("--help");
    ASSERT_EQ(r.status, 0);
    ASSERT_NE(r.out.find("Usage: mpaenc"), std::string::npos);
    std::string readme = slurp(MPAENC_README);
    auto begin = readme.find("<!-- cli:begin -->"), end = readme.find("<!-- cli:end -->");
    ASSERT_NE(begin, std::string::npos) << "README has no <!-- cli:begin --> marker";
    ASSERT_NE(end, std::string::npos) << "README has no <!-- cli:end --> marker";
    ASSERT_LT(begin, end);
    std::string section = readme.substr(begin, end - begin);
    auto fence = section.find("\n```\n");
    ASSERT_NE(fence, std::string::npos) << "no fenced block in the README's CLI section";
    auto close = section.find("\n```\n", fence + 5);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(section.substr(fence + 5, close + 1 - (fence + 5)), r.out)
        << "the README's CLI section is out of date: run cmake --build <build> --target "
           "mpaenc-readme";
    expect_manual_page_shows(r.out);
}

}  // namespace
}  // namespace cli_test
