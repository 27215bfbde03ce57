// Runs the example host on the module this build made and the sample package
// beside it, and reads its listing: each section names as many items as its
// heading counts, and no item is listed twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

#ifndef CAPSDB_EXAMPLE_HOST
#error "CAPSDB_EXAMPLE_HOST names the example host that the build makes"
#endif

namespace {

// The example host's standard output; its exit status in `status`.
std::string RunExampleHost(int& status) {
    const std::string command =
        std::string("'") + CAPSDB_EXAMPLE_HOST + "' '" + CAPSDB_MODULE_PATH + "'";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    status = ::pclose(pipe);
    return output;
}

TEST(ExampleHostTest, ListsEachItemOnceUnderItsCategory) {
    int status = 0;
    const std::string output = RunExampleHost(status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    // "Features (30):", then one line per item ("  name = value [kind]")
    // with its detail lines (deeper indented) until a blank line.
    const std::regex heading(R"(^(Features|Options|Attributes) \((\d+)\):$)");
    const std::regex itemLine(R"(^  (\S+) +=)");
    std::map<std::string, std::size_t> counted;
    std::map<std::string, std::size_t> listed;
    std::map<std::string, std::string> categoryOf;
    std::istringstream lines(output);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, heading)) {
            section = match[1];
            counted[section] = std::stoul(match[2]);
        } else if (line.empty()) {
            section.clear();
        } else if (!section.empty() && std::regex_search(line, match, itemLine)) {
            ++listed[section];
            const std::string name = match[1];
            const auto [it, added] = categoryOf.emplace(name, section);
            EXPECT_TRUE(added) << name << " is listed under " << section << " and already under "
                               << it->second;
        }
    }
    for (const char* category : {"Features", "Options", "Attributes"}) {
        SCOPED_TRACE(category);
        ASSERT_TRUE(counted.count(category)) << output;
        EXPECT_GT(listed[category], 0u);
        EXPECT_EQ(listed[category], counted[category]);
    }
    EXPECT_EQ(categoryOf.count("colorspec"), 1u);
}

}  // namespace
