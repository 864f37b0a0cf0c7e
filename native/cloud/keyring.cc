#include "native/cloud/keyring.h"

#include <libsecret/secret.h>

namespace cloud {

namespace {

const SecretSchema kSchema = {
    "app.quillfen.workspace.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const std::unexpected<std::string> kKeyring("keyring");

// A locked collection answers lookups with nothing and clears with "nothing removed", both
// without an error: a miss only counts once the default collection is known to be open.
bool default_collection_open() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool open = true;
  if (error) {
    g_clear_error(&error);
    open = false;
  } else if (collection && secret_collection_get_locked(collection)) {
    // Asks the store to unlock it (the system prompts the user); it may stay locked.
    GList* objects = g_list_append(nullptr, collection);
    secret_service_unlock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_clear_error(&error);
    open = !secret_collection_get_locked(collection);
  }
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return open;
}

}  // namespace

Stored credential_op(const std::string& account, CredentialOp op, const std::string& text) {
  GError* error = nullptr;
  switch (op) {
    case CredentialOp::get: {
      gchar* found = secret_password_lookup_sync(&kSchema, nullptr, &error, "service", kCredentialService, "account",
                                                 account.c_str(), nullptr);
      if (error) {
        g_clear_error(&error);
        return kKeyring;
      }
      if (!found) {
        if (!default_collection_open()) return kKeyring;
        return std::optional<std::string>();
      }
      std::string value(found);
      secret_password_free(found);
      return std::optional<std::string>(std::move(value));
    }
    case CredentialOp::set: {
      if (!default_collection_open()) return kKeyring;
      gboolean stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Quillfen", text.c_str(),
                                                   nullptr, &error, "service", kCredentialService, "account",
                                                   account.c_str(), nullptr);
      if (error || !stored) {
        g_clear_error(&error);
        return kKeyring;
      }
      return std::optional<std::string>();
    }
    case CredentialOp::remove: {
      gboolean removed = secret_password_clear_sync(&kSchema, nullptr, &error, "service", kCredentialService,
                                                    "account", account.c_str(), nullptr);
      if (error) {
        g_clear_error(&error);
        return kKeyring;
      }
      // FALSE without an error: nothing matched, which is success unless the entry is hidden
      // in a locked collection.
      if (!removed && !default_collection_open()) return kKeyring;
      return std::optional<std::string>();
    }
  }
  return kKeyring;
}

}  // namespace cloud
