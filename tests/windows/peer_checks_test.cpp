// The peer checks of the panel channel: the same-executable comparison (Windows' file names
// ignore letter case) and the pipe's mandatory label for an elevated instance.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/ipc.h"
#include "platform/system.h"
#include "win32_support.h"
#include "win32_util.h"

namespace pw::platform {
namespace {

TEST(Win32SameExecutable, PathsCompareWithoutLetterCase) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  const Row rows[] = {
      {"C:/Program Files/Pulsewright/pulsewright.exe",
       "C:/Program Files/Pulsewright/pulsewright.exe", true},
      {"C:/Program Files/Pulsewright/pulsewright.exe",
       "c:/PROGRAM FILES/pulsewright/PULSEWRIGHT.EXE", true},
      {"C:/Users/Ünal/Pulsewright/pulsewright.exe", "C:/Users/üNAL/Pulsewright/pulsewright.exe",
       true},
      {"C:/Program Files/Pulsewright/pulsewright.exe",
       "C:/Program Files/Pulsewright/pulsewright2.exe", false},
      {"C:/Program Files/Pulsewright/pulsewright.exe", "D:/Pulsewright/pulsewright.exe", false},
      {"", "", false},
      {"C:/a.exe", "", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(win32::SameExecutablePath(row.a, row.b), row.same) << row.a << " | " << row.b;
  }
}

// Whether `sacl` holds the mandatory label "no write up" at high integrity (S-1-16-12288).
// Read from the entries themselves: wine's descriptor-to-text conversion leaves labels out.
bool HasHighNoWriteUpLabel(PACL sacl) {
  if (!sacl) return false;
  for (DWORD i = 0; i < sacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(sacl, i, reinterpret_cast<void**>(&ace)) ||
        ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) {
      continue;
    }
    auto* label = reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    PSID sid = &label->SidStart;
    if ((label->Mask & SYSTEM_MANDATORY_LABEL_NO_WRITE_UP) && IsValidSid(sid) &&
        *GetSidSubAuthorityCount(sid) == 1 &&
        *GetSidSubAuthority(sid, 0) == SECURITY_MANDATORY_HIGH_RID) {
      return true;
    }
  }
  return false;
}

bool HasHighNoWriteUpLabel(PSECURITY_DESCRIPTOR sd) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL sacl = nullptr;
  return GetSecurityDescriptorSacl(sd, &present, &sacl, &defaulted) && present &&
         HasHighNoWriteUpLabel(sacl);
}

TEST(Win32PipeLabel, OnlyAnElevatedInstancesPipeRefusesWritesFromBelow) {
  const auto high = win32::PipeSecurityDescriptor(true);
  const auto normal = win32::PipeSecurityDescriptor(false);
  ASSERT_TRUE(high);
  ASSERT_TRUE(normal);
  EXPECT_TRUE(HasHighNoWriteUpLabel(high.get()));
  EXPECT_FALSE(HasHighNoWriteUpLabel(normal.get()));
}

TEST(Win32PipeLabel, TheChannelsPipeCarriesTheLabelOfThisProcesssIntegrity) {
  test::Scratch dir;
  const std::string path = dir.path() + "/PulsewrightIPC";
  auto listener = ListenIpc(path);
  ASSERT_TRUE(listener);
  // The pipe's own descriptor, read through a client handle with the right to read it.
  HANDLE pipe = CreateFileW(win32::PipeName(path).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL sacl = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, &sacl, &sd),
            ERROR_SUCCESS);
  const bool labelled = HasHighNoWriteUpLabel(sacl);
  LocalFree(sd);
  CloseHandle(pipe);
  EXPECT_EQ(labelled, win32::ProcessIsHighIntegrity());
}

}  // namespace
}  // namespace pw::platform
