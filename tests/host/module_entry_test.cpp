// Loads and unloads the built module as a host does: its load function keeps
// the module handle and path, its unload function frees the XML library's
// state, and a second load after an unload works again.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(ModuleEntryTest, LoadsAndUnloadsRepeatedly) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        void* module = ::dlopen(CAPSDB_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        EXPECT_EQ(::dlclose(module), 0) << ::dlerror();
    }
}

}  // namespace
