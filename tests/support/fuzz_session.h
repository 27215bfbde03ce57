#pragma once
// The state a fuzz target keeps for its whole run: made at the first input
// and never destroyed (so that nothing depends on the order of static
// destruction), except for its scratch folder, which is removed when the
// run ends, so that a run leaves no files behind.
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace capsdb::test {

// Session must have a member `folder` (a ScratchFolder).
template <typename Session>
Session& FuzzSession() {
    static Session* const session = [] {
        auto* made = new Session();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(FuzzSession<Session>().folder.Path(), ignored);
        });
        return made;
    }();
    return *session;
}

}  // namespace capsdb::test
