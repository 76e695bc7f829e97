// The updater: versions, host policy, signed manifest, download and install, update flow and
// its self-test.
//
// Everything here is safe from any thread, except StartUpdate and LaunchInstaller, which run on
// the UI thread (the update task hands its result there through UpdatePage::dispatch). Shared
// state: `manifestOverride` (written once by start-up before any thread starts), the cache of
// the built-in verification key (imported at most once per process under its own mutex and
// kept to exit), and the flags of UpdateFlowState (atomics). Failures are values: false, an
// unavailable result, an empty/invalid record, or a message for the page; nothing here prints
// or throws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/https.h"
#include "platform/install_record.h"

namespace pw {

// ---- Version numbers ----------------------------------------------------------------------

// MAJOR.MINOR.PATCH with an optional "-beta.N"; each number 1 to 5 ASCII digits.
struct VersionInfo {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  bool isPreRelease = false;
  std::uint32_t preNumber = 0;
  bool valid = false;  // when false the other fields mean nothing
};

VersionInfo ParseVersion(const std::string& text);
// Both must be valid. A release is newer than a pre-release of the same three numbers.
bool IsNewerVersion(const VersionInfo& candidate, const VersionInfo& current);

// ---- Download host policy -------------------------------------------------------------------

// True only for "https://" followed by exactly the web host or the API host (letter case of the
// host ignored), then nothing or a path, query or fragment. No port, credentials or subdomain.
bool IsAllowedDownloadUrl(const std::string& url);

// ---- Manifest and signature -----------------------------------------------------------------

inline constexpr const char kUpdateUserAgent[] = "Pulsewright-Update/1.0";
inline constexpr int kUpdateNetworkTimeoutMs = 10000;
// A transfer slower than this for a whole network time-out is given up (a server trickling a
// few bytes a second would otherwise hold a check or a download for hours).
inline constexpr long kUpdateMinBytesPerSecond = 1024;
// The manifest request as a whole, connection included, never takes longer than this.
inline constexpr int kManifestTotalTimeoutMs = 30000;
inline constexpr std::size_t kManifestMaxBytes = 16384;
// The largest vectors file the update self-test reads (a few hundred bytes per case).
inline constexpr std::size_t kSelfTestVectorsMaxBytes = 4 << 20;
inline constexpr const char kSignedMessagePrefix[] = "PWR-UPDATE-1|";

struct UpdateManifestInfo {
  std::string tier;
  std::string version;
  std::string url;
  std::string sha256;
  std::string sig;
};

struct UpdateCheckResult {
  bool available = false;
  UpdateManifestInfo info;     // filled when available
  std::string currentVersion;  // this build's own version
};

// Manifest source of this run (file path or URL), from --update-manifest=. Written once by
// start-up before any thread starts.
extern std::string manifestOverride;

// Takes the signed message bytes and the "sig" text.
using SignatureCheck = std::function<bool(const std::string& message, const std::string& sig)>;

// Fetches the manifest (built-in URL or `manifestOverride`) and evaluates it with the built-in
// key for this build's tier and version. Any failure reads as available = false.
// `keepGoing` (may be empty) is asked while the fetch waits; false gives up at once (closing).
UpdateCheckResult CheckForUpdate(const std::function<bool()>& keepGoing = {});

// The checks every manifest must pass, in order; `out` is written only when it is accepted.
[[nodiscard]] bool EvaluateManifest(const SignatureCheck& checkSignature,
                                    const std::string& manifestText,
                                    const std::string& expectedTier,
                                    const std::string& currentVersion, UpdateManifestInfo& out);

// "PWR-UPDATE-1|" tier "|" version "|" sha256 "|" url.
std::string SignedManifestMessage(const std::string& tier, const std::string& version,
                                  const std::string& sha256, const std::string& url);

// `sig` is the hex (either case) of the 64-byte r||s; false without a key.
[[nodiscard]] bool VerifyManifestSignature(const platform::P256PublicKey* key,
                                           const std::string& message, const std::string& sig);

// Hex text (even length, digits of either case) to bytes; nullopt when it is not hex.
std::optional<std::vector<std::uint8_t>> DecodeHex(const std::string& hex);

// Imports a 72-byte public key blob ("ECS1", key length 32 little-endian, X, Y); the whole
// blob must be exactly that. Null when it is not a P-256 public key.
std::unique_ptr<platform::P256PublicKey> ImportEcs1PublicKey(const std::vector<std::uint8_t>& blob);

// The built-in verification key, imported on first use and kept for the life of the process;
// null when it cannot be imported (a later call tries again).
const platform::P256PublicKey* BuiltInUpdateKey();

struct HttpsUrlParts {
  std::string host;  // at most 255 characters; an IPv6 address keeps its brackets
  std::string path;  // "/" when the URL has none; includes the query, never the fragment
  int port = 443;
};
// Splits an https URL; nullopt for any other scheme or a malformed URL. Credentials before an
// "@" are dropped (they are never sent).
std::optional<HttpsUrlParts> SplitHttpsUrl(const std::string& url);

// GET of an https URL the way every update request goes: the updater's user agent, network
// time-out and minimum speed, and `totalTimeoutMs` for the whole request (0: none); `keepGoing`
// as for platform::HttpsSettings. Failed for a URL SplitHttpsUrl refuses.
platform::HttpsOutcome UpdateHttpsGet(const std::string& url, platform::HttpsReceiver& receiver,
                                      const std::function<bool()>& keepGoing,
                                      int totalTimeoutMs = 0);

// Fetches 1 to 16,384 bytes over HTTPS with status 200; false (and `text` empty) otherwise.
// `keepGoing` as for platform::HttpsSettings.
bool HttpGetSmallText(const std::string& url, std::string& text,
                      const std::function<bool()>& keepGoing = {});

// ---- Self-test ------------------------------------------------------------------------------

// Runs the vectors in `path`, read whole (at most kSelfTestVectorsMaxBytes) before they are
// parsed; the report lines go to `report`. True when all passed.
bool RunUpdateSelfTest(const std::string& path, std::string& report);
// The same for the vectors file's text.
bool RunUpdateSelfTestText(std::string_view text, std::string& report);

// ---- Download and install -----------------------------------------------------------------

// The cap on both the announced length and the bytes received (200 MiB).
inline constexpr std::uint64_t kDownloadMaxBytes = 209'715'200;
inline constexpr std::size_t kDownloadBufferBytes = 65'536;
inline constexpr std::int64_t kProgressIntervalNs = 100'000'000;
inline constexpr const char kUpdateFolderPrefix[] = "Pulsewright-update-";
inline constexpr const char kInstallerFileName[] = "installer.exe";

// (bytes done, bytes announced or 0) -> false cancels the download.
using DownloadProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Downloads `url` into a new file `path` (created 0700, never over an existing entry). The
// announced and the received size are capped; `progress` (may be empty) hears (0, announced)
// first, then every chunk that comes 100 ms or more after the last report (the first chunk
// always), and (total, max(announced, total)) once at the end. Any failure or cancel deletes the
// file. Runs on the calling thread; `clock` times the reports. `keepGoing` (may be empty) is
// asked while the download waits for the network too; false cancels it.
bool DownloadToFile(const std::string& url, const std::string& path,
                    const DownloadProgress& progress,
                    platform::Clock& clock = platform::SystemClock(),
                    const std::function<bool()>& keepGoing = {});

// The messages of the download steps, exactly as the page shows them.
namespace update_messages {
inline constexpr const char kBadLink[] = "Update failed: the download link was not valid.";
inline constexpr const char kNoTempFolder[] =
    "Update failed: could not find a temporary folder to download to.";
inline constexpr const char kNoRandomName[] =
    "Update failed: could not generate a secure folder name.";
inline constexpr const char kNoFolder[] =
    "Update failed: could not create a secure download folder.";
inline constexpr const char kFolderNotReady[] =
    "Update failed: could not prepare a secure download folder.";
inline constexpr const char kDownloadFailed[] =
    "Update failed: could not download the new installer (or it was larger than expected). "
    "Check your internet connection and try again.";
inline constexpr const char kDigestMismatch[] =
    "Update failed: the downloaded file did not match what was expected, so nothing was "
    "installed.";
inline constexpr const char kLaunchFailed[] = "Update failed: could not start the installer.";
inline constexpr const char kInProgress[] = "An update is already in progress.";
inline constexpr const char kNoLongerAvailable[] =
    "Update failed: the update is no longer available. Try again later.";
}  // namespace update_messages

// Downloads the manifest's installer into a fresh private folder under the temporary folder
// and checks its SHA-256 against the manifest. Empty on success, with `installerPath` set;
// otherwise one of the messages above, and nothing of the download is left behind.
// `keepGoing` as for DownloadToFile.
std::string DownloadVerifiedInstaller(const UpdateManifestInfo& info,
                                      const DownloadProgress& progress, std::string& installerPath,
                                      const std::function<bool()>& keepGoing = {});

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string FileSha256Hex(const std::string& path);

// The scope decision over the system's two install records (platform/install_record.h).
std::string ChooseInstallScopeFrom(const platform::InstallRecords& records);
// "/CURRENTUSER" or "/ALLUSERS": the scope the running copy was installed with.
std::string ChooseInstallScope();

// The installer's arguments after its path: the silent switches, the scope, "/PWRUPDATE=1".
std::vector<std::string> InstallerArguments(const std::string& scope);

// Runs on the UI thread: `beforeLaunch` (save the session, end the panel processes), then the
// installer started with its arguments. Empty on success; otherwise the installer and its
// folder are removed and the launch message is returned.
[[nodiscard]] std::string LaunchInstaller(const std::string& installerPath,
                                          const std::function<void()>& beforeLaunch);

// Start-up: removes update download folders left behind by earlier runs ("Pulsewright-update-"
// and 32 lower-case hex digits, real directories owned by this user; their plain files only).
void CleanupStaleUpdateFolders();
// The same sweep over another folder (tests).
void CleanupStaleUpdateFoldersIn(const std::string& tempFolder);

// ---- Update flow ----------------------------------------------------------------------------

// What the update flow needs of the main page; the shell fills it from the web view.
struct UpdatePage {
  // Has a script run in the page (PostScriptToPage); empty or not yet connected: nothing.
  std::function<void(const std::string& script)> post;
  // Quotes a text as a JSON string literal (JsonQuote).
  std::function<std::string(const std::string& text)> quote;
  // Answers a startUpdate call with a message (resolved as a JSON string). Any thread.
  std::function<void(const std::string& id, const std::string& message)> answer;
  // Runs `fn` on the UI thread. Any thread.
  std::function<void(std::function<void()> fn)> dispatch;
  // Ends the message loop (UI thread), after which the program shuts down normally.
  std::function<void()> quit;
  // UI thread, right before the installer starts: saves the session, ends the panel processes.
  std::function<void()> beforeLaunch;
};

// The scripts posted to the page.
std::string UpdateAvailableScript(const UpdatePage& page, const std::string& version,
                                  const std::string& currentVersion);
std::string UpdateProgressScript(std::uint64_t done, std::uint64_t total);
std::string UpdateInstallingScript();

// The state of user-started updates; one per program, owned by start-up.
struct UpdateFlowState {
  UpdateFlowState() = default;
  UpdateFlowState(const UpdateFlowState&) = delete;
  UpdateFlowState& operator=(const UpdateFlowState&) = delete;
  // Whatever path led here, a task still running is stopped and joined, never left behind.
  ~UpdateFlowState() {
    closing = true;
    if (updateThread.joinable()) updateThread.join();
  }
  // Set while an update runs (from an accepted startUpdate until a failure, or for good once
  // the installer started).
  std::atomic<bool> updateInProgress{false};
  // Set once the main window's message loop has ended; nothing is answered after that.
  std::atomic<bool> closing{false};
  // The current or last update task. UI thread only.
  std::thread updateThread;
};

// Waits up to `steps` x 100 ms while `keepGoing` says so, checks once and tells the page when
// a newer release exists; gives up as soon as `keepGoing` turns false. The thread body
// start-up runs once. `keepGoing` is called from this thread.
void UpdateCheckThread(const std::function<bool()>& keepGoing, const UpdatePage& page,
                       int steps = 50);

// The startUpdate page function (UI thread): refuses a second update while one runs, else
// starts the update task on `updateThread`. Answers later through `page.answer`.
void StartUpdate(UpdateFlowState& flow, const UpdatePage& page, const std::string& callId);

// Shutdown, after the message loop: sets `closing` and joins the update task.
void EndUpdateFlow(UpdateFlowState& flow);

}  // namespace pw
