#include "win32_util.h"

#include <sddl.h>

#include <vector>

namespace pw::platform::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  }
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

std::wstring WidePath(std::string_view utf8Path) {
  std::wstring w = Widen(utf8Path);
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  return w;
}

std::string CorePath(std::wstring_view widePath) {
  std::string s = Narrow(widePath);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

namespace {

// The TOKEN_USER of a token, in a buffer of its own size.
std::vector<unsigned char> TokenUserOf(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return {};
  return buf;
}

std::vector<unsigned char> UserOfProcess(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  UniqueHandle owned(token);
  return TokenUserOf(token);
}

}  // namespace

std::wstring CurrentUserSidText() {
  std::vector<unsigned char> user = UserOfProcess(GetCurrentProcess());
  if (user.empty()) return {};
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    return {};
  }
  std::wstring out(text);
  LocalFree(text);
  return out;
}

bool IsCurrentUserSid(PSID sid) {
  if (!sid || !IsValidSid(sid)) return false;
  std::vector<unsigned char> me = UserOfProcess(GetCurrentProcess());
  if (me.empty()) return false;
  return EqualSid(reinterpret_cast<TOKEN_USER*>(me.data())->User.Sid, sid) != 0;
}

bool ProcessRunsAsCurrentUser(DWORD pid) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  std::vector<unsigned char> user = UserOfProcess(process.get());
  if (user.empty()) return false;
  return IsCurrentUserSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

namespace {

UniqueSecurityDescriptor DescriptorOf(const std::wstring& label) {
  const std::wstring me = CurrentUserSidText();
  if (me.empty()) return nullptr;
  // P: the parent's entries are not inherited; SY, BA and the user get all access.
  const std::wstring sddl = L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GA;;;" + me + L")" + label;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    return nullptr;
  }
  return UniqueSecurityDescriptor(sd);
}

}  // namespace

UniqueSecurityDescriptor PrivateSecurityDescriptor() { return DescriptorOf(L""); }

bool ProcessIsHighIntegrity() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  UniqueHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token, TokenIntegrityLevel, buf.data(), size, &size)) return false;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf.data())->Label.Sid;
  if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return false;
  return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1) >= SECURITY_MANDATORY_HIGH_RID;
}

UniqueSecurityDescriptor PipeSecurityDescriptor(bool highIntegrity) {
  return DescriptorOf(highIntegrity ? L"S:(ML;;NW;;;HI)" : L"");
}

bool SameExecutablePath(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they stand.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace pw::platform::win32
