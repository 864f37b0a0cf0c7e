#pragma once
// The system credential store (Secret Service through libsecret): text entries named by the
// attributes `service` (always app.quillfen.workspace) and `account`. Blocking: run on the
// blocking pool only.
#include <expected>
#include <optional>
#include <string>

namespace cloud {

inline constexpr char kCredentialService[] = "app.quillfen.workspace";

enum class CredentialOp { get, set, remove };

// For get, the stored text or none; for set and remove, none. Any failure of the store is
// "keyring"; a missing entry is not a failure.
using Stored = std::expected<std::optional<std::string>, std::string>;

Stored credential_op(const std::string& account, CredentialOp op, const std::string& text = {});

}  // namespace cloud
