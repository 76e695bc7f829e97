// Helpers every Win32 source of this backend shares: UTF-8 <-> UTF-16 at the edge, paths in the
// core's "/" form turned into Windows paths, one owner for kernel handles, and whether a SID
// is this process's user (the core only asks "same user?").
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw::platform::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// "/" becomes "\\"; the core writes "/" everywhere, Win32 accepts either but some calls
// (long-path prefixes, the Run key, installers' switches) want backslashes.
std::wstring WidePath(std::string_view utf8Path);
// A path from Win32 in the core's form ("\\" becomes "/").
std::string CorePath(std::wstring_view widePath);

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
inline UniqueHandle Own(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// The SID of the user this process runs as, as SDDL text ("S-1-5-21-..."); empty on failure.
std::wstring CurrentUserSidText();
// Whether `sid` is the SID of the user this process runs as, compared whole (EqualSid); false
// for a null or invalid SID or when this process's user cannot be read.
bool IsCurrentUserSid(PSID sid);
// Whether process `pid` runs as the user this process runs as; false when either cannot be read.
bool ProcessRunsAsCurrentUser(DWORD pid);

// A security descriptor that grants full access to SYSTEM, the Administrators and this user
// only, with inheritance from the parent cut; freed with LocalFree.
struct LocalFreer {
  void operator()(void* p) const {
    if (p) LocalFree(p);
  }
};
using UniqueSecurityDescriptor = std::unique_ptr<void, LocalFreer>;
UniqueSecurityDescriptor PrivateSecurityDescriptor();
// Whether this process runs at high integrity or above (elevated); false when its token cannot
// be read.
bool ProcessIsHighIntegrity();
// The panel channel's pipe: PrivateSecurityDescriptor's access list, and for a process at high
// integrity the mandatory label "no write up" at high, so that a process of the same user below
// it (not elevated) cannot write to an elevated instance's pipe.
UniqueSecurityDescriptor PipeSecurityDescriptor(bool highIntegrity);

// The named pipe of the panel channel at `path` ("\\.\pipe\NAME" or "\\.\pipe\NAME-HASH").
std::wstring PipeName(const std::string& path);

// Whether two executable paths (the core's "/" form) name the same file: Windows' file names
// ignore letter case (ordinal, CompareStringOrdinal), so "C:/Program Files/..." and
// "c:/PROGRAM FILES/..." are one program. False when either is empty.
bool SameExecutablePath(const std::string& a, const std::string& b);

// The quoted form of one argument for CreateProcessW's command line (the rules
// CommandLineToArgvW reads back).
std::wstring QuoteArgument(const std::wstring& arg);

}  // namespace pw::platform::win32

namespace pw::platform::win32 {
// CreateProcessW of argv[0] (a path, never searched for) with the rest quoted as arguments;
// the process handle (the caller closes it) or null.
HANDLE StartProcess(const std::vector<std::string>& argv, DWORD flags, DWORD* pid);
}  // namespace pw::platform::win32
