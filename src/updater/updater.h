// The updater: versions, host policy, signed manifest, download and install, update flow and
// its self-test.
//
// Everything here is safe from any thread. The only shared state is `manifestOverride` (written
// once by start-up before any thread starts) and the cache of the built-in verification key,
// which imports the key at most once per process under its own mutex and keeps it to exit.
// Failures are values: false, an unavailable result, or an empty/invalid record; nothing here
// prints or throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "platform/crypto.h"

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
inline constexpr std::size_t kManifestMaxBytes = 16384;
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
UpdateCheckResult CheckForUpdate();

// The checks every manifest must pass, in order; `out` is written only when it is accepted.
bool EvaluateManifest(const SignatureCheck& checkSignature, const std::string& manifestText,
                      const std::string& expectedTier, const std::string& currentVersion,
                      UpdateManifestInfo& out);

// "PWR-UPDATE-1|" tier "|" version "|" sha256 "|" url.
std::string SignedManifestMessage(const std::string& tier, const std::string& version,
                                  const std::string& sha256, const std::string& url);

// `sig` is the hex (either case) of the 64-byte r||s; false without a key.
bool VerifyManifestSignature(const platform::P256PublicKey* key, const std::string& message,
                             const std::string& sig);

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

// Fetches 1 to 16,384 bytes over HTTPS with status 200; false (and `text` empty) otherwise.
bool HttpGetSmallText(const std::string& url, std::string& text);

// ---- Self-test ------------------------------------------------------------------------------

// Runs the vectors in `path`; the report lines go to `report`. True when all passed.
bool RunUpdateSelfTest(const std::string& path, std::string& report);

// ---- Update flow ----------------------------------------------------------------------------

// Waits up to 5 s while `running`, checks once and tells the page when a newer release exists.
void UpdateCheckThread(EngineState& s);

// Start-up: removes update download folders left behind by earlier runs.
void CleanupStaleUpdateFolders();

}  // namespace pw
