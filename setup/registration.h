// Registration of the implementation name QUARLEX in the RP1210 master file
// RP121032.INI, as a pure text transformation: the old file content in, the
// content to write back out. The console program around it does the file work.
#pragma once

#include <string>
#include <string_view>

namespace setup {

struct RegistrationResult {
    // The master file as it is to be written back, byte for byte.
    std::string content;
    // The registration line already listed QUARLEX and was left as it stood.
    bool alreadyRegistered = false;
};

// masterFile is the master file's bytes; a missing file is passed as empty.
//
// The registration line is the first "APIImplementations" line of the
// [RP1210Support] section. "QUARLEX" is appended to it ("QUARLEX" right after
// the equals sign when nothing but blanks follows it, else ",QUARLEX") unless
// the line already lists it. Every other line of the file is kept
// with its own line end; only the section line is rewritten as
// "[RP1210Support]" with a CR LF. When the file has no such section, the
// section line is put first and the lines above the first other section are
// taken to be its contents. When the section has no registration line, the
// line "APIImplementations=QUARLEX" is placed right after the section line
// (replacing a blank line there). A registration line with nothing after it is
// written without a line end. The line holds QUARLEX when one of its
// comma-separated entries is "QUARLEX" (blanks around it aside): a longer name
// such as "QUARLEX32X" is another driver and gets QUARLEX added beside it.
RegistrationResult RegisterImplementation(std::string_view masterFile);

struct UnregistrationResult {
    // The master file as it is to be written back, byte for byte.
    std::string content;
    // The registration line listed QUARLEX and no longer does.
    bool removed = false;
};

// The reverse, for the uninstaller: every entry of the registration line that
// is "QUARLEX" (blanks around it aside) is taken out with its comma; the other
// entries keep their order and their blanks, and every other byte of the file
// is kept. A file without a [RP1210Support] registration line, or one that
// does not list QUARLEX, comes back unchanged.
UnregistrationResult UnregisterImplementation(std::string_view masterFile);

// Whether the master file holds nothing for anybody: only blank lines, the
// [RP1210Support] section line and registration lines that list nothing. The
// uninstaller deletes such a file when the installer created it; a comment,
// another key or another section is somebody's and keeps the file.
bool IsUnusedMasterFile(std::string_view masterFile);

}  // namespace setup
