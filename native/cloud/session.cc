/*
 * Keeps a token per origin and a record tying it to a profile, as two entries of the credential
 * store. `settle_session`, `store_token` and `can_resume` go through `locked`, which waits for the
 * session lock, runs a blocking body on the pool, releases the lock and then calls back with the
 * result. The record contains a hash of the token, so it counts only beside the token it was made
 * from. `run_credential_op` and the `_blocking` functions do not take the lock themselves.
 */
#include "native/cloud/session.h"

#include "folder/fault.h"
#include "folder/storage/root.h"

namespace cloud {

using nlohmann::json;

void AsyncLock::acquire(std::function<void()> enter) {
  {
    std::lock_guard lock(mutex_);
    if (held_) {
      waiting_.push_back(std::move(enter));
      return;
    }
    held_ = true;
  }
  // Runs after `mutex_` is let go, because `enter` may call `release` itself, and locking a
  // std::mutex twice on one thread is undefined.
  enter();
}

void AsyncLock::release() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes straight to the next waiter.
    next = std::move(waiting_.front());
    // `held_` stays true during the hand-over, so an `acquire` arriving now queues up instead of
    // entering beside `next`.
    waiting_.pop_front();
  }
  // The waiter runs on the releasing thread, so a slow `enter` would hold up the caller of
  // `release`.
  next();
}

AsyncLock& session_lock() {
  static AsyncLock lock;
  return lock;
}

// Strips the wrapping, collects 32 digits, then checks and lowers them while putting the dashes
// back, so that equal UUIDs compare equal as text.
std::optional<std::string> uuid_text(std::string_view text) {
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      // Fails both for a missing dash and for a dash in any other place; what passes leaves
      // exactly 36 - 4 = 32 digits.
      if (dash != (text[i] == '-')) return std::nullopt;
      if (!dash) digits += text[i];
    }
  } else if (text.size() == 32) {
    digits = text;
  } else {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < 32; ++i) {
    char c = digits[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    // These are the dash places 8, 13, 18 and 23 less the dashes already passed: 8, 13 - 1, 18 - 2
    // and 23 - 3.
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += c;
  }
  return out;
}

Stored credential(std::string_view name, CredentialOp op, const std::string& text) {
#if defined(QUILLFEN_TESTING)
  std::string point = op == CredentialOp::get ? "keyring.get." : op == CredentialOp::set ? "keyring.set." : "keyring.remove.";
  point += name.ends_with("#profile") ? "record" : "token";
  try {
    fault::hit(point);
  } catch (...) {
    return std::unexpected("keyring");
  }
#endif
  return credential_op(storage::sha256_hex(name), op, text);
}

void run_credential_op(desktop::Runtime& runtime, std::string name, CredentialOp op, std::string text,
                       std::function<void(Stored)> done) {
  runtime.spawn_blocking([name = std::move(name), op, text = std::move(text), done = std::move(done)] {
    // Starts out as the failure, so an exception below still leaves a result and `done` is called
    // either way.
    Stored result = std::unexpected("keyring");
    try {
      result = credential(name, op, text);
    } catch (...) {
      // a pool task that fails is a store failure
    }
    done(std::move(result));
  });
}

std::expected<std::string, std::string> session_record(std::string_view token, const json& profile) {
  const std::unexpected<std::string> invalid("invalid_response");
  if (!profile.is_object()) return invalid;
  auto expires = profile.find("expires");
  auto id = profile.find("id");
  auto session = profile.find("session");
  // The type checks must come before `get_ref`, which throws when the value is not a string.
  if (expires == profile.end() || !expires->is_string() || id == profile.end() || !id->is_string() ||
      session == profile.end() || !session->is_string()) {
    return invalid;
  }
  const auto& expiry = expires->get_ref<const std::string&>();
  if (expiry.empty() || expiry.size() > 64) return invalid;
  auto account = uuid_text(id->get_ref<const std::string&>());
  auto session_id = uuid_text(session->get_ref<const std::string&>());
  if (!account || !session_id) return invalid;
  // Records are compared as whole strings, so the order of the parts and the compact form must
  // stay fixed, or stored records stop matching. With `replace`, invalid UTF-8 in the expiry does
  // not throw.
  return json::array({storage::sha256_hex(token), *account, *session_id, expiry})
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

Settled settle_session_blocking(const std::optional<std::string>& sent, const std::string& origin,
                                const std::optional<json>& profile) {
  // A call that sent no token has nothing to settle and counts as success.
  if (!sent) return {};
  auto stored = credential(token_entry(origin), CredentialOp::get);
  if (!stored) return std::unexpected(stored.error());
  // Another sign-in may have replaced the token while the call was under way.
  if (!*stored || **stored != *sent) return {};
  if (profile) {
    auto record = session_record(*sent, *profile);
    if (!record) return std::unexpected(record.error());
    auto current = credential(record_entry(origin), CredentialOp::get);
    if (!current) return std::unexpected(current.error());
    // An unchanged record is not written again.
    if (*current && **current == *record) return {};
    if (auto set = credential(record_entry(origin), CredentialOp::set, *record); !set) return std::unexpected(set.error());
    return {};
  }
  // The token goes first: a record left without its token can never match a new token.
  if (auto removed = credential(token_entry(origin), CredentialOp::remove); !removed) {
    return std::unexpected(removed.error());
  }
  // If this fails, the error is reported although the token is already gone; `can_resume_blocking`
  // then answers false at its token check.
  if (auto removed = credential(record_entry(origin), CredentialOp::remove); !removed) {
    return std::unexpected(removed.error());
  }
  return {};
}

std::expected<bool, std::string> can_resume_blocking(const std::string& origin, const json& profile) {
  auto token = credential(token_entry(origin), CredentialOp::get);
  if (!token) return std::unexpected(token.error());
  if (!*token) return false;
  auto record = credential(record_entry(origin), CredentialOp::get);
  if (!record) return std::unexpected(record.error());
  // A token of another length or an absent record means false, not an error; errors are kept for a
  // store that fails.
  if ((*token)->size() != 43 || !*record) return false;
  // A profile that yields no record also gives false. Otherwise the record is rebuilt and must
  // equal the stored one, so a change of token, account, session or expiry each prevents resuming.
  auto expected = session_record(**token, profile);
  return expected && *expected == **record;
}

namespace {

// Runs `body` on the blocking pool while holding the session lock. The lock's waiters hold no
// thread; the credential operations of one locked step run in that one pool task, in order.
template <class T>
void locked(desktop::Runtime& runtime, std::function<T()> body, std::function<void(T)> done) {
  // `runtime` is held by reference while the step may wait in the queue, so it must outlive all
  // queued steps.
  session_lock().acquire([&runtime, body = std::move(body), done = std::move(done)]() mutable {
    runtime.spawn_blocking([body = std::move(body), done = std::move(done)] {
      std::optional<T> result;
      try {
        result = body();
      } catch (...) {
        // Catching here keeps the release below reachable; a body that threw past it would leave
        // the lock held and every later step waiting.
        result = T(std::unexpected("keyring"));
      }
      // Released before `done`, so the callback may start another locked step and wait for it. By
      // then another step may already have changed the store.
      session_lock().release();
      done(std::move(*result));
    });
  });
}

}  // namespace

void settle_session(desktop::Runtime& runtime, std::optional<std::string> sent, std::string origin,
                    std::optional<json> profile, std::function<void(Settled)> done) {
  locked<Settled>(
      runtime,
      [sent = std::move(sent), origin = std::move(origin), profile = std::move(profile)] {
        return settle_session_blocking(sent, origin, profile);
      },
      std::move(done));
}

// Writes only the token. An older record does not match its hash, so `can_resume` stays false
// until `settle_session` runs with a profile.
void store_token(desktop::Runtime& runtime, std::string origin, std::string token, std::function<void(Settled)> done) {
  locked<Settled>(
      runtime,
      [origin = std::move(origin), token = std::move(token)]() -> Settled {
        auto set = credential(token_entry(origin), CredentialOp::set, token);
        if (!set) return std::unexpected(set.error());
        return {};
      },
      std::move(done));
}

void can_resume(desktop::Runtime& runtime, const Remote& remote, json profile,
                std::function<void(std::expected<bool, std::string>)> done) {
  // Here `done` runs at once on the caller's thread, without the lock; in the other case it runs
  // on the pool.
  if (!remote.origin) return done(false);
  locked<std::expected<bool, std::string>>(
      runtime,
      [origin = *remote.origin, profile = std::move(profile)] { return can_resume_blocking(origin, profile); },
      std::move(done));
}

}  // namespace cloud
