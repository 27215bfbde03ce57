#include "capsdb/xml/xml_lock.h"

#include <mutex>

namespace capsdb {

namespace {
// Constant-initialised: it exists before any global constructor runs and has
// nothing to release at unload, so loads and releases are safe at any time.
constinit std::mutex g_xmlMutex;
}  // namespace

XmlLock::XmlLock() { g_xmlMutex.lock(); }

XmlLock::~XmlLock() { g_xmlMutex.unlock(); }

}  // namespace capsdb
