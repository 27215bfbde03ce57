#pragma once
// The model-level questions of a device update asked of a networked printer
// through the Printer MIB and MIB-II objects (and one object of the maker's
// own) over the communication library's MIB channel: model name, PCL XL
// support, whether it is one of the maker's devices, colour or monochrome,
// the largest paper and the PostScript interpreter.
//
// A status out is 0 (answered) or 2 (a read failed); every query that has
// one sets it to 0 first and writes it only when given. Texts from the MIB
// are narrow, in the calling thread's ANSI code page.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/mib_session.h"

namespace capsdb::device {

// The objects read.
inline constexpr const char* kMibSysName = ".1.3.6.1.2.1.1.5.0";
inline constexpr const char* kMibSysObjectId = ".1.3.6.1.2.1.1.2.0";
inline constexpr const char* kMibMakerObject = ".1.3.6.1.4.1.61173.3.2.1.1.1.7.0";
inline constexpr const char* kMibInterpreterDescription = ".1.3.6.1.2.1.43.15.1.1.5.1";
inline constexpr const char* kMibMarkerProcessColorants = ".1.3.6.1.2.1.43.10.2.1.6.1.1";
inline constexpr const char* kMibMediaPathSizeUnit = ".1.3.6.1.2.1.43.13.4.1.3.1.1";
inline constexpr const char* kMibMediaPathMaxFeed = ".1.3.6.1.2.1.43.13.4.1.5.1.1";
inline constexpr const char* kMibMediaPathMaxCrossFeed = ".1.3.6.1.2.1.43.13.4.1.6.1.1";

// sysObjectID of the maker's devices, as the library gives it (symbolic).
inline constexpr const char* kMakerSysObjectId =
    ".iso.org.dod.internet.private.enterprises.61173.1.1";

// Of the interpreter descriptions a device gives: true when one is exactly
// "PCL XL Emulation".
bool HasPclXlInterpreter(const std::vector<std::string>& interpreters);
// The first description that is exactly "Adobe PostScript 3"
// ("adobepostscript") or "PS 3 Emulation" ("emulationpostscript") sets type;
// none leaves it as given.
void TakePostScriptType(const std::vector<std::string>& interpreters, std::u16string& type);

class MibModelProbe {
public:
    // A probe over a new MIB session of the library; null (with the
    // session's status: 2, or 3 for no address) when the session cannot be
    // made.
    static std::unique_ptr<MibModelProbe> Create(CommLibrary* library, std::uint32_t* status);

    MibModelProbe(const MibModelProbe&) = delete;
    MibModelProbe& operator=(const MibModelProbe&) = delete;
    // Destroys the session.
    virtual ~MibModelProbe();

    // sysName, widened with the thread's ANSI code page; empty (status 2)
    // when it cannot be read.
    virtual std::u16string GetModelName(std::uint32_t* status);
    // True when an interpreter is exactly "PCL XL Emulation"; false (status
    // 2) when the interpreters cannot be read.
    virtual bool SupportsPclXl(std::uint32_t* status);
    // True when sysObjectID names the maker's devices; false with status 2
    // when the maker's own object cannot be read.
    virtual bool IsMakerDevice(std::uint32_t* status);
    // "color" when the marker has exactly 4 process colorants, otherwise
    // (status 2 when unreadable) "monochrome".
    virtual std::u16string GetColorType(std::uint32_t* status);
    // "a3" when the largest media path takes A3 either way round, otherwise
    // "a4". An unreadable object gives "a4" with status 2 and ends the
    // reads; a unit other than micrometres gives status 2, and the sizes are
    // still judged.
    virtual std::u16string GetMaxPaperSize(std::uint32_t* status);
    // The first interpreter that is "Adobe PostScript 3" ("adobepostscript")
    // or "PS 3 Emulation" ("emulationpostscript") sets the type; none leaves
    // it as given. False (type untouched) when the interpreters cannot be
    // read.
    virtual bool GetPostScriptType(std::u16string* type);

protected:
    // session may be null for a probe that answers by other means; the
    // queries of this class then answer as for reads that failed.
    explicit MibModelProbe(std::unique_ptr<MibSession> session);
    MibSession* Session() { return session_.get(); }

private:
    std::unique_ptr<MibSession> session_;
};

}  // namespace capsdb::device
