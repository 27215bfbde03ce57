// The shared library's load and unload functions.
//
// Load: keeps this module's instance handle and records the module file's
// path while the loader still knows how it was found; what lies beside the
// module (the main package, the communication library, the log settings) is
// found from that path. Structured exceptions have no counterpart here, and
// signals are not turned into exceptions, so no translator is installed.
// Unload: frees the XML library's process-wide state; the global constants
// are destroyed after this, in the reverse order of their construction. The
// XML library frees a thread's own state itself when the thread ends.
#include "capsdb/common/log_settings.h"
#include "capsdb/xml/xml_document_impl.h"
#include "capsdb/platform/module.h"

namespace {

// An object inside this module's image, through which the loader names the
// module.
const char kModuleAnchor = 0;

__attribute__((constructor)) void AttachModule() {
    const capsdb::platform::InstanceHandle handle =
        capsdb::platform::FindModuleContaining(&kModuleAnchor);
    capsdb::platform::RecordModuleFileName(handle);
    capsdb::ModuleHandle.store(handle);
}

__attribute__((destructor)) void DetachModule() { capsdb::XmlDocumentImpl::CleanupLibrary(); }

}  // namespace
