#pragma once
// The process-wide lock of the XML layer. It is held around every parse and
// every release of a parsed tree, so that documents may be loaded and freed
// from several threads at once. Nothing else takes it.

namespace capsdb {

// A scoped holder of the lock: constructing one takes the lock, destroying it
// releases it. The lock itself is constant-initialised, so it exists before any
// other global is constructed and needs no destruction.
class XmlLock {
public:
    XmlLock();
    ~XmlLock();
    XmlLock(const XmlLock&) = delete;
    XmlLock& operator=(const XmlLock&) = delete;
};

}  // namespace capsdb
