// Process, file-system and desktop facts the shell and persistence need.
//
// Free functions, safe from any thread unless said otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw::platform {

// The program's arguments after its own name, as UTF-8 like every text of the program. `argc`
// and `argv` are main's; where they are not UTF-8 (Windows passes them in the ANSI code page,
// which cannot hold every file name) the backend reads the command line itself.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Full path of the running executable; empty when unknown.
std::string ExecutablePath();
// The executable's folder (the path cut before its last "/"); "." when unknown.
std::string ExecutableDir();

// Per-user folder for sockets and locks: $XDG_RUNTIME_DIR/Pulsewright (0700), else
// Pulsewright-UID in the temporary folder ($TMPDIR when it is an absolute path of a folder, else
// /tmp). That fallback lies where anyone may create names first, so it is used only when it is a
// real folder of this user with mode 0700, or was just made so. Empty on failure, with the reason
// (naming the folder) and what the user can do about it in `problem` when one is asked for.
std::string RuntimeDir(std::string* problem = nullptr);

// The desktop's folder for per-user application data, for when LOCALAPPDATA says nothing:
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither is
// known (on Windows, where LOCALAPPDATA is always set, empty).
std::string UserDataHome();

// Whether the program runs as the superuser (Linux: effective uid 0), for which desktop browsers
// refuse to start. False on Windows.
bool RunningAsRoot();

// Value of an environment variable, or nullopt when unset.
std::optional<std::string> GetEnv(const char* name);
void UnsetEnv(const char* name);
// Sets the variable only when it is not set at all. Start-up only, before any thread starts.
void SetEnvIfUnset(const char* name, const char* value);
// Sets the variable, replacing any value. Start-up only, before any thread starts.
void SetEnv(const char* name, const char* value);
// Removes the variables that could point this platform's embedded browser or toolkit at other
// code or open a debugging port. Start-up only, before any thread starts.
void RemoveUnsafeEnvironment();
// Sets what the desktop's libraries read when they start and the program does not want left to
// their defaults (on Linux: no private message bus started on demand, the toolkit's settings
// kept in memory where there is no session bus to store them). Variables the user set stay as
// they are. Start-up only, before any thread starts.
void PrepareDesktopEnvironment();
// For the command-line modes of a program built as a windowed one (Windows): standard streams
// the caller did not hand over (no pipe, no file) are connected to the console of the process
// that started this one, when it has one, so that the modes print where they were asked from.
// Streams already connected stay as they are. Nothing to do where every program inherits its
// caller's terminal (POSIX).
void UseCallersConsole();
// Tells the user that the program cannot start and why (`text`, one line): on standard error,
// and on Windows, where the windowed program's standard error usually leads nowhere, in a
// message box as well when it does.
void ReportStartFailure(const std::string& text);

// The file name this system gives a loadable module called `base` ("base.so", "base.dll").
std::string ModuleFileName(const std::string& base);
// Loads the shared module at `path` (an absolute path; no search) and calls its entry point
// `int entry(int argc, char** argv)`, returning what it returns. nullopt, with `error` saying
// why, when the module or its entry cannot be loaded. The module stays loaded.
std::optional<int> RunModuleEntry(const std::string& path, const char* entry, int argc, char** argv,
                                  std::string& error);

// Names the calling thread (at most 15 bytes are kept) so that profilers and `top -H` can tell
// the program's threads apart.
void NameThisThread(const char* name);

// Held for the life of the process by the first interactive instance.
class SingleInstanceLock {
 public:
  virtual ~SingleInstanceLock() = default;
};
// Takes the lock named `name` in the runtime folder. Returns null when another process holds it
// (or the lock file cannot be made, which is treated the same way).
std::unique_ptr<SingleInstanceLock> TryAcquireSingleInstance(const std::string& name);
// Takes the lock `name`.lock in `folder` (made if missing). Null when it is not taken; `held` then
// tells whether another process holds it (rather than the file being impossible to make).
std::unique_ptr<SingleInstanceLock> TryLockFileIn(const std::string& folder,
                                                  const std::string& name, bool* held);

}  // namespace pw::platform

namespace pw::platform {

// Runs `onFatal` once when the process receives a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT), then lets the signal kill the process as before.
void InstallFatalSignalHandler(void (*onFatal)());

}  // namespace pw::platform
