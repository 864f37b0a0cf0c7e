#pragma once
// The session token store: the cloud token and a short record of the session it belongs to,
// kept in the credential store under names derived from the cloud origin, and `can_resume`.
#include <nlohmann/json.hpp>

#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/runtime.h"
#include "native/cloud/keyring.h"
#include "native/cloud/remote.h"

namespace cloud {

// A lock whose waiters hold no thread: `acquire` runs `enter` once the lock is free (at once,
// or from the `release` of the holder); whoever entered calls `release` exactly once.
class AsyncLock {
 public:
  void acquire(std::function<void()> enter);
  void release();

 private:
  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void()>> waiting_;
};

// The one lock of the token store: the sign-in's token write, every settling and every
// `can_resume` take it, so their compare-then-change steps never interleave.
AsyncLock& session_lock();

// The entry names of an origin (before hashing).
inline std::string token_entry(std::string_view origin) { return std::string(origin); }
inline std::string record_entry(std::string_view origin) { return std::string(origin) + "#profile"; }

// One store operation on the entry `name` (hashed with sha256_hex here), blocking. Testing
// builds have the fault points "keyring.<get|set|remove>.<token|record>".
Stored credential(std::string_view name, CredentialOp op, const std::string& text = {});
// The same as a task of the blocking pool; `done` runs on that pool.
void run_credential_op(desktop::Runtime& runtime, std::string name, CredentialOp op, std::string text,
                       std::function<void(Stored)> done);

// The record text for a token and a profile: ["<sha256 of token>","<id>","<session>","<expires>"].
std::expected<std::string, std::string> session_record(std::string_view token, const nlohmann::json& profile);

using Settled = std::expected<void, std::string>;
// After account checks and session-ending calls: keeps or rewrites the record (with a profile)
// or removes token and record (without), but only while the stored token is the one `sent`.
void settle_session(desktop::Runtime& runtime, std::optional<std::string> sent, std::string origin,
                    std::optional<nlohmann::json> profile, std::function<void(Settled)> done);
// Stores the sign-in's token, under the lock.
void store_token(desktop::Runtime& runtime, std::string origin, std::string token, std::function<void(Settled)> done);

// True when the stored record was written for the stored token and this profile.
void can_resume(desktop::Runtime& runtime, const Remote& remote, nlohmann::json profile,
                std::function<void(std::expected<bool, std::string>)> done);

// The blocking bodies of the two locked operations, for callers that already hold the lock.
Settled settle_session_blocking(const std::optional<std::string>& sent, const std::string& origin,
                                const std::optional<nlohmann::json>& profile);
std::expected<bool, std::string> can_resume_blocking(const std::string& origin, const nlohmann::json& profile);

// A UUID in any of its text forms as hyphenated lower case; nullopt when it is not one.
std::optional<std::string> uuid_text(std::string_view text);

}  // namespace cloud
